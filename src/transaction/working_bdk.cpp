#include "transaction/working_bdk.h"

#include "frame/hex_codec.h"

namespace decryptdll {
namespace {

Key16 g_working_bdk;

}  // namespace

Key16& WorkingBdk() noexcept { return g_working_bdk; }

Key16 DecodeWorkingBdkText(const char* text) noexcept {
  for (std::size_t i = 0; i < g_working_bdk.size(); ++i) {
    if (text[2 * i] == '\0' || text[2 * i + 1] == '\0') break;
    g_working_bdk[i] = HexPairToByte(text[2 * i], text[2 * i + 1]);
  }
  return g_working_bdk;
}

void ReplaceWorkingBdk(const Key16& bdk) noexcept { g_working_bdk = bdk; }

}  // namespace decryptdll
