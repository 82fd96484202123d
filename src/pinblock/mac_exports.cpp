// The MAC export: cut the texts to their counts and compute the MAC.
#include <cstdint>

#include "DecryptDLL.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"
#include "pinblock/mac.h"

DECRYPTDLL_EXPORT int32_t DECRYPTDLL_CALL MacDataAlgrithm(const char* ksn_text, int32_t ksn_count,
                                                          const char* bdk_text, int32_t bdk_count,
                                                          const char* message_text,
                                                          int32_t message_count, uint8_t mac[32],
                                                          uint32_t* mac_length) {
  return decryptdll::CheckedExport(
      int32_t{0}, decryptdll::Present(mac, mac_length), [&]() -> int32_t {
        return decryptdll::ComputeDukptMac(
            decryptdll::CutText(ksn_text, ksn_count), decryptdll::CutText(bdk_text, bdk_count),
            decryptdll::CutText(message_text, message_count), mac, mac_length);
      });
}
