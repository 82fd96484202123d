// Transaction decryption: the DUKPT PIN-key operations that the PIN-block
// layer runs as its inner step. Each is the body of the export of the same
// family and follows its result codes.
#pragma once

#include <cstdint>

namespace decryptdll {

// Body of PIN_DecryptDLL: mode 1 Triple-DES DUKPT PIN key with Triple-DES
// CBC, 2 with AES-128 CBC, 3 AES DUKPT PIN key with AES-128 CBC, 4 with
// Triple-DES CBC; zero IV, in place. Returns 1 done, 0 refused (zero length,
// zero Triple-DES counter, unknown mode).
uint8_t PinDecrypt(int32_t mode, const uint8_t* ksn, const uint8_t bdk[16], uint8_t* data,
                   uint32_t length) noexcept;

// Body of PIN_DecryptDLL_FormatX.
uint8_t PinDecryptFormatX(int32_t method, int32_t mode, const uint8_t ksn[12],
                          const uint8_t bdk[16], uint8_t* data, uint32_t length) noexcept;

}  // namespace decryptdll
