// MKSKDecryptTDES: one ISO 9564-1 PIN block under a master/session key given
// as text. The clear PIN field is the decrypted block XOR the account-number
// field (for format 0: "0000" and the 12 rightmost account digits without
// the check digit).
#include <cstring>
#include <string_view>

#include "ciphers/ciphers.h"
#include "frame/export_arguments.h"
#include "frame/hex_codec.h"
#include "frame/platform.h"
#include "frame/secure_bytes.h"
#include "transaction/transaction.h"

namespace decryptdll {
namespace {

constexpr std::size_t kKeyDigits = 32;
constexpr std::size_t kAccountDigits = 16;
// Characters of the account text the library overwrites with '0'.
constexpr std::size_t kAccountPrefix = 4;

}  // namespace

uint8_t MkskDecrypt(const char* key_text, char* account_text, uint8_t pin_block[8],
                    uint8_t out[8]) {
  // A longer key text is cut to its first 32 characters.
  if (LeadingText(key_text, kKeyDigits).size() < kKeyDigits) {
    ShowMessage(kKeyLengthError);
    return 0;
  }
  Key16 key;
  LenientHexToBytes(std::string_view(key_text, kKeyDigits), key.span());

  // The account text gets its first four characters set to '0' before its
  // length is checked; a text too short for that is refused first, unwritten.
  if (LeadingText(account_text, kAccountPrefix).size() < kAccountPrefix) {
    ShowMessage(kAccountLengthError);
    return 0;
  }
  std::memset(account_text, '0', kAccountPrefix);
  if (LeadingText(account_text, kAccountDigits).size() < kAccountDigits) {
    ShowMessage(kAccountLengthError);
    return 0;
  }
  uint8_t account[8];
  LenientHexToBytes(std::string_view(account_text, kAccountDigits), account);

  TdesCipher cipher;
  cipher.TdesDecrypt(pin_block, key.data(), 1);
  XorBytes(pin_block, account, out, 8);
  return 1;
}

}  // namespace decryptdll
