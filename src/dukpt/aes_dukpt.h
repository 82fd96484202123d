// The steps of the host-side AES DUKPT derivation (ANSI X9.24-3): the
// derivation data, one derivation under a key, the initial key and the walk
// along the counter's one-bits. AesDukptDeriver (dukpt.h) is built on them.
#pragma once

#include <cstdint>
#include <span>

#include "dukpt/dukpt.h"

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

// DerivationKeyFor walks from an AES-128 |initial_key| along the one-bits of
// |counter| (bit 31 down), each intermediate derivation key derived under
// the one before, and gives the last: the key the working keys of |counter|
// are derived under. AES-128 only.
bool DerivationKeyFor(const uint8_t initial_key[16], AesKeyType base_type, const uint8_t ksn[12],
                      uint32_t counter, uint8_t out[16]) noexcept;

// WorkingKeyFromInitialKey walks from an AES-128 |initial_key| along the
// one-bits of |counter| (bit 31 down) through intermediate derivation keys
// and derives the working key of |usage|. AES-128 types only.
bool WorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                              AesKeyUsage usage, AesKeyType working_type, const uint8_t ksn[12],
                              uint32_t counter, uint8_t out[16]) noexcept;

// WorkingKeyFromBdk is DeriveInitialKey followed by WorkingKeyFromInitialKey,
// as one chain of steps under |bdk|. AES-128 types only.
bool WorkingKeyFromBdk(const uint8_t bdk[16], AesKeyType bdk_type, AesKeyUsage usage,
                       AesKeyType working_type, const uint8_t ksn[12], uint32_t counter,
                       uint8_t out[16]) noexcept;

// DecryptUnderWorkingKeyFromInitialKey and DecryptUnderWorkingKeyFromBdk
// decrypt the block |in| into |out| under the working key the functions
// above give, run as the same chain with the decryption at its end, so that
// the working key is never stored either. With a |mask|, |in| is decrypted,
// XORed with it and decrypted again. |out| may alias |in| or |mask|. AES-128
// types only; other types write nothing.
bool DecryptUnderWorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                                          AesKeyUsage usage, AesKeyType working_type,
                                          const uint8_t ksn[12], uint32_t counter,
                                          const uint8_t in[16], const uint8_t* mask,
                                          uint8_t out[16]) noexcept;
bool DecryptUnderWorkingKeyFromBdk(const uint8_t bdk[16], AesKeyType bdk_type, AesKeyUsage usage,
                                   AesKeyType working_type, const uint8_t ksn[12], uint32_t counter,
                                   const uint8_t in[16], const uint8_t* mask,
                                   uint8_t out[16]) noexcept;

}  // namespace decryptdll::aes_dukpt
