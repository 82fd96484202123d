// The white-list export.
#include <cstring>
#include <string_view>
#include <vector>

#include "DecryptDLL.h"
#include "frame/export_guard.h"
#include "whitelist/whitelist_packer.h"

using decryptdll::GuardExport;

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL PackWhiteListASN_1(const char* text, int32_t count,
                                                             uint8_t* out, uint32_t* out_length) {
  return GuardExport<int32_t>(0, [&]() -> int32_t {
    if (count < 0 || (text == nullptr && count != 0)) return 0;
    // The text is used up to |count| characters, never past its terminator.
    const void* end = count == 0 ? nullptr : std::memchr(text, 0, static_cast<std::size_t>(count));
    const std::size_t used = end == nullptr
                                 ? static_cast<std::size_t>(count)
                                 : static_cast<std::size_t>(static_cast<const char*>(end) - text);
    const std::vector<uint8_t> der =
        decryptdll::WhiteListPacker().Pack(std::string_view(text == nullptr ? "" : text, used));
    if (der.empty()) return 0;
    std::memcpy(out, der.data(), der.size());
    *out_length = static_cast<uint32_t>(der.size());
    return 1;
  });
}
