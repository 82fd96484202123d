#include "transaction/working_bdk.h"

#include <cstring>
#include <string_view>

#include "frame/hex_codec.h"

namespace decryptdll {
namespace {

Key16 g_working_bdk;

void ResetWorkingBdk(const ModuleLock& /*lock*/) noexcept { g_working_bdk.Wipe(); }

const ModuleStateReset g_working_bdk_reset(ResetWorkingBdk);

}  // namespace

const Key16& WorkingBdk(const ModuleLock& /*lock*/) noexcept { return g_working_bdk; }

Key16 DecodeWorkingBdkText(const ModuleLock& /*lock*/, const char* text) noexcept {
  // The text up to its NUL, at most the 32 digits of the key.
  const std::size_t digits = strnlen(text, 2 * g_working_bdk.size());
  LenientHexToBytes(std::string_view(text, digits), g_working_bdk.span());
  return g_working_bdk;
}

void ReplaceWorkingBdk(const ModuleLock& /*lock*/, const Key16& bdk) noexcept {
  g_working_bdk = bdk;
}

}  // namespace decryptdll
