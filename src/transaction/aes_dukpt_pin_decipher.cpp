// The ISO 9564-1 format 4 PIN block under an AES DUKPT PIN key: both
// decipherments run at the end of the derivation chain.
#include "dukpt/dukpt.h"
#include "transaction/transaction.h"

namespace decryptdll {

uint8_t DecipherAesDukptFormat4Block(int32_t method, const uint8_t ksn[12], const uint8_t bdk[16],
                                     uint8_t block[16], const uint8_t pan_field[16]) noexcept {
  return DecipherAesDukptBlock(method, kUsagePinEncryption, ksn, bdk, block, pan_field);
}

}  // namespace decryptdll
