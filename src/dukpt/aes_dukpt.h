// The steps of the host-side AES DUKPT derivation (ANSI X9.24-3): the
// derivation data, one derivation under a key, the initial key and the walk
// along the counter's one-bits; and the one AES-128 request that the legacy
// exports' tuned paths run and AesDukptDeriver (dukpt.h) is built on.
#pragma once

#include <cstdint>
#include <span>

#include "ciphers/aes_key128.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"

namespace decryptdll::aes_dukpt {

// What a block of derivation data derives.
enum Purpose : int { kInitialKey = 0, kDerivedKey = 1 };

// The algorithm indicator, length field and block count of a key type; false
// for a code outside the table.
struct KeyTypeInfo {
  uint16_t algorithm;
  uint16_t length_bits;
  uint8_t blocks;
  uint8_t aes_key_bytes;  // AES key size of a derivation under this type
};
bool LookUpKeyType(AesKeyType type, KeyTypeInfo* info) noexcept;
// The key usage indicator; false for a code outside the table.
bool LookUpKeyUsage(AesKeyUsage usage, uint16_t* indicator) noexcept;

// BuildDerivationData fills the 16-byte derivation data. For kInitialKey the
// data field is the 8-byte initial key ID (|ksn| bytes 0-7) and the length
// field is 0x0000: the library differs here from ANSI X9.24-3, which puts the
// key length there. Otherwise the data field is |ksn| bytes 4-7 followed by
// |counter| big-endian. False (nothing written) for an unknown type or usage.
bool BuildDerivationData(Purpose purpose, AesKeyUsage usage, AesKeyType type, const uint8_t* ksn,
                         uint32_t counter, uint8_t out[16]) noexcept;

// DeriveKey encrypts |data| (one block per key block, byte 1 the block
// number) with AES-ECB under |key|, whose size must be the AES key size of
// |type|; |out| must hold blocks(type) * 16 bytes. False (nothing written)
// when the sizes do not fit.
bool DeriveKey(std::span<const uint8_t> key, AesKeyType type, const uint8_t data[16],
               std::span<uint8_t> out) noexcept;

// DeriveInitialKey gives the AES-128 initial key of an AES-128 |bdk| and the
// initial key ID in |ksn| bytes 0-7 (library form of the derivation data).
bool DeriveInitialKey(const uint8_t bdk[16], AesKeyType bdk_type, const uint8_t* ksn,
                      uint8_t out[16]) noexcept;

// DeriveStandardInitialKey gives the initial key exactly as ANSI X9.24-3
// derives it, with the key length in the length field, so that a host can
// compare with a device that follows the standard. No export uses it.
bool DeriveStandardInitialKey(const uint8_t bdk[16], AesKeyType bdk_type, const uint8_t* ksn,
                              uint8_t out[16]) noexcept;

// Where the chain of an AES-128 request starts: the AES DUKPT initial key of
// the BDK, the Triple-DES DUKPT IPEK of the BDK (as a 16-byte AES key), or a
// given initial key.
enum class InitialKeyMethod : uint8_t { kAesDukptOfBdk = 0, kTdesIpekOfBdk = 1, kGiven = 2 };

struct Aes128Request {
  InitialKeyMethod initial_key = InitialKeyMethod::kAesDukptOfBdk;
  AesKeyType bdk_type = kAesKey128;
  AesKeyUsage usage = kUsagePinEncryption;
  AesKeyType working_type = kAesKey128;
  // The length field of the AES DUKPT initial key's derivation data.
  AesDukptDerivation derivation = AesDukptDerivation::kLibraryLegacy;
};

// DeriveAes128Key keys |working_key| with the working key of |request| for
// |ksn| (12 bytes) and |counter|, from |base_key| (the BDK, or the initial
// key for kGiven): the initial-key step under the BDK, the steps along the
// one-bits of |counter| (bit 31 down) and the working-key step run as one
// chain, so no key before the working key is stored (the Triple-DES IPEK,
// made apart, is wiped). Only AES-128 BDK and working types; false, the
// handle untouched, for others, for a usage or initial-key method outside
// its list, and (from the BDK's AES DUKPT initial key) for a derivation
// variant outside its list.
bool DeriveAes128Key(const Aes128Request& request, const uint8_t base_key[16],
                     const uint8_t ksn[12], uint32_t counter, AesKey128& working_key) noexcept;

// WorkingKeyFromInitialKey writes the bytes of the working key of |usage|
// that DeriveAes128Key gives from the given |initial_key|.
bool WorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                              AesKeyUsage usage, AesKeyType working_type, const uint8_t ksn[12],
                              uint32_t counter, uint8_t out[16]) noexcept;

}  // namespace decryptdll::aes_dukpt
