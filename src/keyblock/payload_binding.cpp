// Payload encryption and MAC of key block versions A-D over the library's
// key handles and modes.
#include "keyblock/payload_binding.h"

#include <openssl/crypto.h>

#include <cstring>

#include "ciphers/ciphers.h"
#include "keyblock/key_block_header.h"
#include "keyblock/secure_buffer.h"

namespace decryptdll {
namespace {

// The MAC input: the header's characters, then |payload|. Wiped when freed,
// since for B and D it holds the clear payload.
SecureBuffer MacInput(std::string_view header, std::span<const uint8_t> payload) {
  // Header and payload are joined without a separator, so the MAC covers the header exactly as
  // written in the block.
  SecureBuffer input(header.size() + payload.size());
  std::memcpy(input.data(), header.data(), header.size());
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!payload.empty()) std::memcpy(input.data() + header.size(), payload.data(), payload.size());
  return input;
}

// Encrypts first, then computes the MAC; the in-place encryption means MacInput picks up the
// cipher text.
bool SealVariant(const BindingKeys& keys, std::string_view header, std::span<uint8_t> payload,
                 std::span<uint8_t> mac) {
  TdesKey kbek;
  TdesKey kbmk;
  if (!kbek.SetKey(keys.kbek()) || !kbmk.SetKey(keys.kbmk())) return false;
  uint8_t iv[TdesKey::kBlockSize];
  // Reads eight characters without a check of its own; SealPayload and OpenPayload refuse shorter
  // headers.
  std::memcpy(iv, header.data(), sizeof(iv));
  if (!CbcEncrypt(kbek, std::span<uint8_t, 8>(iv), payload, payload)) return false;
  return Iso9797Mac1(kbmk, Iso9797Padding::kMethod1, MacInput(header, payload), mac);
}

bool OpenVariant(const BindingKeys& keys, std::string_view header, std::span<uint8_t> payload,
                 std::span<const uint8_t> mac) {
  TdesKey kbek;
  TdesKey kbmk;
  if (!kbek.SetKey(keys.kbek()) || !kbmk.SetKey(keys.kbmk())) return false;
  // Must run while the payload is still cipher text, since that is what the MAC covers. On failure
  // the payload is left encrypted.
  if (!Iso9797Mac1Verify(kbmk, Iso9797Padding::kMethod1, MacInput(header, payload), mac)) {
    return false;
  }
  uint8_t iv[TdesKey::kBlockSize];
  std::memcpy(iv, header.data(), sizeof(iv));
  return CbcDecrypt(kbek, std::span<uint8_t, 8>(iv), payload, payload);
}

// One body for versions B and D: the key type selects the cipher and the block size n, 8 for
// Triple-DES and 16 for AES.
template <typename Key>
bool SealDerived(const BindingKeys& keys, std::string_view header, std::span<uint8_t> payload,
                 std::span<uint8_t> mac) {
  constexpr std::size_t n = Key::kBlockSize;
  Key kbek;
  Key kbmk;
  if (!kbek.SetKey(keys.kbek()) || !kbmk.SetKey(keys.kbmk())) return false;
  // The MAC doubles as the IV, so it has to be exactly one cipher block.
  if (mac.size() != n || payload.size() % n != 0) return false;
  uint8_t iv[n];
  // Computed over the clear payload, so it must come before the encryption that overwrites it.
  if (!Cmac(kbmk, MacInput(header, payload), std::span<uint8_t, n>(iv))) return false;
  // Handed to the caller before the encryption, which receives the IV as a writable span.
  std::memcpy(mac.data(), iv, n);
  return CbcEncrypt(kbek, std::span<uint8_t, n>(iv), payload, payload);
}

// The reverse of SealDerived: the MAC covers the clear payload, so decryption has to come first,
// with the received MAC as IV.
template <typename Key>
bool OpenDerived(const BindingKeys& keys, std::string_view header, std::span<uint8_t> payload,
                 std::span<const uint8_t> mac) {
  constexpr std::size_t n = Key::kBlockSize;
  Key kbek;
  Key kbmk;
  if (!kbek.SetKey(keys.kbek()) || !kbmk.SetKey(keys.kbmk())) return false;
  if (mac.size() != n || payload.size() % n != 0) return false;
  uint8_t iv[n];
  std::memcpy(iv, mac.data(), n);
  if (!CbcDecrypt(kbek, std::span<uint8_t, n>(iv), payload, payload)) return false;
  if (!CmacVerify(kbmk, MacInput(header, payload), mac)) {
    // The buffer belongs to the caller, so unverified clear bytes are wiped before the refusal
    // returns.
    Cleanse(payload.data(), payload.size());
    return false;
  }
  return true;
}

}  // namespace

bool SealPayload(char version, const BindingKeys& keys, std::string_view header,
                 std::span<uint8_t> payload, std::span<uint8_t> mac) {
  // Eight characters are what the A and C path reads as IV. The MAC size check catches a buffer
  // sized for another version.
  if (header.size() < 8 || mac.size() != KeyBlockMacSize(version)) return false;
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionC:
      return SealVariant(keys, header, payload, mac);
    case kKeyBlockVersionB:
      return SealDerived<TdesKey>(keys, header, payload, mac);
    case kKeyBlockVersionD:
      return SealDerived<AesKey>(keys, header, payload, mac);
    default:
      return false;
  }
}

// The header must be the characters as received, not a header written anew: a short optional block
// sent in the extended length form would be rewritten in the short form and the MAC would no
// longer match. UnwrapKeyBlock therefore passes a slice of the original text.
bool OpenPayload(char version, const BindingKeys& keys, std::string_view header,
                 std::span<uint8_t> payload, std::span<const uint8_t> mac) {
  if (header.size() < 8 || mac.size() != KeyBlockMacSize(version)) return false;
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionC:
      return OpenVariant(keys, header, payload, mac);
    case kKeyBlockVersionB:
      return OpenDerived<TdesKey>(keys, header, payload, mac);
    case kKeyBlockVersionD:
      return OpenDerived<AesKey>(keys, header, payload, mac);
    default:
      return false;
  }
}

}  // namespace decryptdll
