// The white-list export.
#include <cstring>
#include <vector>

#include "DecryptDLL.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"
#include "whitelist/whitelist_packer.h"

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL PackWhiteListASN_1(const char* text, int32_t count,
                                                             uint8_t* out, uint32_t* out_length) {
  // A negative count, or a null text with a count, is refused; the text is
  // used up to |count| characters, never past its terminator.
  const bool valid = count >= 0 && decryptdll::PresentWhen(count > 0, text) &&
                     decryptdll::Present(out, out_length);
  return decryptdll::CheckedExport<int32_t>(0, valid, [&]() -> int32_t {
    const std::vector<uint8_t> der =
        decryptdll::WhiteListPacker().Pack(decryptdll::CutText(text, count));
    if (der.empty()) return 0;
    std::memcpy(out, der.data(), der.size());
    *out_length = static_cast<uint32_t>(der.size());
    return 1;
  });
}
