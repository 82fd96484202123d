// The one argument policy of the exports, applied at the boundary before
// any work:
//  - a pointer the export reads or writes must not be null: an export handed
//    a null one returns its failure result and writes nothing;
//  - a text given with a count is used up to the count or its NUL, whichever
//    comes first; a null text or a count of 0 or less is an empty text.
// The C++ below the exports may rely on the checked arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace decryptdll {

// Present is true when none of |pointers| is null.
template <typename... T>
constexpr bool Present(const T*... pointers) noexcept {
  return ((pointers != nullptr) && ...);
}

// PresentWhen is true when |pointer| is not null or is not |needed| (a
// buffer the call does not read or write in this case).
template <typename T>
constexpr bool PresentWhen(bool needed, const T* pointer) noexcept {
  return !needed || pointer != nullptr;
}

// LeadingText is the first |most| characters of a text, or the whole
// NUL-terminated text when it is shorter; nothing beyond them is read. A
// null text is empty. An export that takes a text without a count reads it
// this way, as far as the characters it uses.
inline std::string_view LeadingText(const char* text, std::size_t most) noexcept {
  if (text == nullptr || most == 0) return {};
#if defined(_WIN32)
  // A loop rather than memchr on Windows: the texts are a few dozen
  // characters, and the call would go through the C runtime's DLL, whose
  // memchr (msvcrt's, under Wine) costs more than the search itself. The C
  // library's memchr stays elsewhere, where it is faster than the loop.
  std::size_t length = 0;
  while (length < most && text[length] != '\0') ++length;
#else
  const void* end = std::memchr(text, '\0', most);
  const std::size_t length =
      end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : most;
#endif
  return std::string_view(text, length);
}

// CutText is a text argument cut to its count: the first |count|
// characters, or the whole NUL-terminated text when it is shorter. A count
// of 0 or less or a null text gives an empty text.
inline std::string_view CutText(const char* text, int32_t count) noexcept {
  return count <= 0 ? std::string_view() : LeadingText(text, static_cast<std::size_t>(count));
}

}  // namespace decryptdll
