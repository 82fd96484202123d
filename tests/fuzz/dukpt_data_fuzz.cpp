// DecryptDLL and EncryptDLL on arbitrary BDK texts, KSNs, lengths and data,
// the byte-key data and PIN exports, FIX_DecryptDLL and CatchCurrentKey.
// Buffers are the documented sizes: the length rounded up to the cipher
// block (plus the 16-byte trailer for AES encryption), 8- or 16-byte IVs,
// 10-byte KSNs (12 for the AES DUKPT decryption modes).
#include <cstdint>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const int which = input.Small(0, 5);
  const int32_t type = input.Small(0, 5);
  const int32_t length = input.Small(-8, 200);
  Text bdk_text(input.Text());
  Buffer ksn(input.Bytes(which == 2 ? 12 : 10)), bdk(input.Bytes(16));
  Buffer iv(input.Bytes(type == 2 ? 16 : 8));
  const uint32_t block = which <= 1 ? (type == 2 ? 16u : 8u) : 16u;
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  const uint32_t padded = (n + block - 1) / block * block;
  const bool trailer = (which == 1 && type == 2) || which >= 3;
  Buffer buffer(input.Bytes(padded + (trailer ? 16 : 0)));
  switch (which) {
    case 0:
      FUZZ_CHECK(DecryptDLL(type, bdk_text.c_str(), ksn.data(), length, buffer.data(), iv.data()) <=
                 2);
      break;
    case 1:
      FUZZ_CHECK(EncryptDLL(type, bdk_text.c_str(), ksn.data(), length, buffer.data(), iv.data()) <=
                 2);
      break;
    case 2:
      FUZZ_CHECK(Data_DecryptDLL(type, ksn.data(), bdk.data(), buffer.data(), padded) <= 1);
      FUZZ_CHECK(PIN_DecryptDLL(type, ksn.data(), bdk.data(), buffer.data(), padded) <= 1);
      FUZZ_CHECK(PIN_DecryptDLL_FormatX(type % 2, type, ksn.data(), bdk.data(), buffer.data(),
                                        padded) <= 1);
      break;
    case 3:
      // The padded AES encryption writes the length rounded up to 16 plus a
      // trailer block; Triple-DES (mode 1) whole blocks of the length.
      FUZZ_CHECK(Data_EncryptDLL(type, ksn.data(), bdk.data(), buffer.data(), n) <= 1);
      break;
    case 4:
      FUZZ_CHECK(PIN_EncryptDLL(type, ksn.data(), bdk.data(), buffer.data(), n) <= 1);
      break;
    default: {
      // The fixed-key decryption works on exactly the length (at most 1,024
      // bytes, longer is refused untouched); the current data key is 16 bytes.
      const uint32_t fixed_length = n * 7;
      Buffer fixed(input.Bytes(fixed_length));
      const uint8_t result = FIX_DecryptDLL(type, bdk.data(), fixed.data(), fixed_length);
      FUZZ_CHECK(result <= 1);
      if (fixed_length > 1024) FUZZ_CHECK(result == 0);
      Buffer key(16);
      const uint8_t caught = CatchCurrentKey(0, ksn.data(), bdk.data(), key.data());
      FUZZ_CHECK(caught <= 1);
      if (caught == 0) FUZZ_CHECK(key.Untouched());
      break;
    }
  }
  return 0;
}
