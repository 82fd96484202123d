// The ANSI X9.19 retail MAC on two single-DES key handles.
#include "ciphers/iso9797_mac.h"

#include "ciphers/tdes_key.h"

namespace decryptdll {
namespace {

// Keys |k| and |k_prime| with the halves of the 16-byte |key|.
bool SetRetailKeys(std::span<const uint8_t> key, TdesKey& k, TdesKey& k_prime) noexcept {
  return key.size() == 16 && k.SetKey(key.first(8)) && k_prime.SetKey(key.last(8));
}

}  // namespace

bool RetailMac(std::span<const uint8_t> key, Iso9797Padding padding,
               std::span<const uint8_t> message, std::span<uint8_t> mac) noexcept {
  TdesKey k;
  TdesKey k_prime;
  return SetRetailKeys(key, k, k_prime) && Iso9797Mac3(k, k_prime, padding, message, mac);
}

bool RetailMacVerify(std::span<const uint8_t> key, Iso9797Padding padding,
                     std::span<const uint8_t> message, std::span<const uint8_t> mac) noexcept {
  TdesKey k;
  TdesKey k_prime;
  return SetRetailKeys(key, k, k_prime) && Iso9797Mac3Verify(k, k_prime, padding, message, mac);
}

}  // namespace decryptdll
