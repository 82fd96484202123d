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

// CutText is a text argument cut to its count: the first |count|
// characters, or the whole NUL-terminated text when it is shorter. A count
// of 0 or less or a null text gives an empty text.
inline std::string_view CutText(const char* text, int32_t count) noexcept {
  if (text == nullptr || count <= 0) return {};
  const void* end = std::memchr(text, '\0', static_cast<std::size_t>(count));
  const std::size_t length = end != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                                 : static_cast<std::size_t>(count);
  return std::string_view(text, length);
}

// WholeText is the whole NUL-terminated text (empty for null).
inline std::string_view WholeText(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace decryptdll
