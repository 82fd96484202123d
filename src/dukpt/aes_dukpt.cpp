// The steps of ANSI X9.24-3 AES DUKPT derivation. Block encryptions run on
// the library's own AES engine: an AES-128 step expands only the encryption
// round keys of its derivation key (on AES-NI without storing them), so a
// chain of up to 34 steps allocates nothing and makes no table lookups there;
// the walk along the counter runs as one chain whose intermediate keys stay
// in registers.
#include "dukpt/aes_dukpt.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "ciphers/aes_cipher.h"
#include "frame/secure_bytes.h"

namespace decryptdll::aes_dukpt {

namespace {

struct KeyTypeRow {
  AesKeyType type;
  KeyTypeInfo info;
};

// ANSI X9.24-3 algorithm indicators and key lengths.
constexpr KeyTypeRow kKeyTypes[] = {
    {kAesKeyTdes2, {0x0000, 0x0080, 1, 16}}, {kAesKeyTdes3, {0x0001, 0x00C0, 2, 24}},
    {kAesKey128, {0x0002, 0x0080, 1, 16}},   {kAesKey192, {0x0003, 0x00C0, 2, 24}},
    {kAesKey256, {0x0004, 0x0100, 2, 32}},
};

struct KeyUsageRow {
  AesKeyUsage usage;
  uint16_t indicator;
};

// ANSI X9.24-3 key usage indicators.
constexpr KeyUsageRow kKeyUsages[] = {
    {kUsageKeyEncryption, 0x0002}, {kUsagePinEncryption, 0x1000},
    {kUsageMacGeneration, 0x2000}, {kUsageMacVerification, 0x2001},
    {kUsageMacBoth, 0x2002},       {kUsageDataEncrypt, 0x3000},
    {kUsageDataDecrypt, 0x3001},   {kUsageDataBoth, 0x3002},
    {kUsageKeyDerivation, 0x8000}, {kUsageInitialKeyDerivation, 0x8001},
};

// Each table lists its codes in order from 0, so a code is its row's index.
template <typename Row, std::size_t N, typename Code>
constexpr bool CodesAreIndices(const Row (&rows)[N], Code Row::*code) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].*code) != i) return false;
  }
  return true;
}
static_assert(CodesAreIndices(kKeyTypes, &KeyTypeRow::type));
static_assert(CodesAreIndices(kKeyUsages, &KeyUsageRow::usage));

void PutBigEndian16(uint8_t* out, uint16_t value) noexcept {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

// A derivation block is made in a register from two 8-byte words and written
// with one 16-byte store, which the AES step's 16-byte load of the block can
// be served from directly; the words are given with the block's first byte
// in their top byte.
void PutBlock(uint8_t out[16], uint64_t first_half, uint64_t second_half) noexcept {
  using Block = uint64_t __attribute__((vector_size(16)));
  if constexpr (std::endian::native == std::endian::little) {
    first_half = __builtin_bswap64(first_half);
    second_half = __builtin_bswap64(second_half);
  }
  const Block block = {first_half, second_half};
  std::memcpy(out, &block, sizeof(block));
}

// Eight and four bytes at |p| as big-endian numbers, each read with one load.
uint64_t BigEndian64At(const uint8_t* p) noexcept {
  uint64_t value;
  std::memcpy(&value, p, sizeof(value));
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

uint32_t BigEndian32At(const uint8_t* p) noexcept {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
  return value;
}

}  // namespace

bool LookUpKeyType(AesKeyType type, KeyTypeInfo* info) noexcept {
  if (type >= std::size(kKeyTypes)) return false;
  *info = kKeyTypes[type].info;
  return true;
}

bool LookUpKeyUsage(AesKeyUsage usage, uint16_t* indicator) noexcept {
  if (usage >= std::size(kKeyUsages)) return false;
  *indicator = kKeyUsages[usage].indicator;
  return true;
}

bool BuildDerivationData(Purpose purpose, AesKeyUsage usage, AesKeyType type, const uint8_t* ksn,
                         uint32_t counter, uint8_t out[16]) noexcept {
  KeyTypeInfo info;
  uint16_t usage_indicator = 0;
  if (!LookUpKeyType(type, &info) || !LookUpKeyUsage(usage, &usage_indicator)) return false;

  // Version 1, key block counter 1, the usage, the algorithm, the length.
  const uint64_t head = (uint64_t{0x0101} << 48) | (uint64_t{usage_indicator} << 32) |
                        (uint64_t{info.algorithm} << 16);
  if (purpose == kInitialKey) {
    // The library puts 0x0000 in the length field of the initial-key data,
    // where ANSI X9.24-3 has the key length, so its initial keys (and all
    // keys below them) differ from the standard's. Then KSN bytes 0-7.
    PutBlock(out, head, BigEndian64At(ksn));
  } else {
    // The key length, then KSN bytes 4-7 and the counter.
    PutBlock(out, head | info.length_bits, (uint64_t{BigEndian32At(ksn + 4)} << 32) | counter);
  }
  return true;
}

bool DeriveKey(std::span<const uint8_t> key, AesKeyType type, const uint8_t data[16],
               std::span<uint8_t> out) noexcept {
  KeyTypeInfo info;
  if (!LookUpKeyType(type, &info)) return false;
  const std::size_t out_bytes = static_cast<std::size_t>(info.blocks) * 16;
  if (key.size() != info.aes_key_bytes || out.size() < out_bytes) return false;

  uint8_t block_data[16];
  std::memcpy(block_data, data, 16);
  if (info.aes_key_bytes == 16 && info.blocks == 1) {
    AesCipher::EncryptOneBlock(key.data(), block_data, out.data());
    return true;
  }
  AesCipher cipher;
  cipher.MakeKey(key.data(), static_cast<int>(key.size()));
  // Written in full only at the end, so that |out| may overlap |key|.
  SecureBytes<32> derived;
  for (uint8_t block = 1; block <= info.blocks; ++block) {
    block_data[1] = block;
    cipher.EncryptBlock(block_data, derived.data() + (block - 1) * 16);
  }
  std::memcpy(out.data(), derived.data(), out_bytes);
  return true;
}

bool DeriveInitialKey(const uint8_t bdk[16], AesKeyType bdk_type, const uint8_t* ksn,
                      uint8_t out[16]) noexcept {
  if (bdk_type != kAesKey128) return false;
  uint8_t data[16];
  if (!BuildDerivationData(kInitialKey, kUsageInitialKeyDerivation, bdk_type, ksn, 0, data)) {
    return false;
  }
  return DeriveKey(std::span<const uint8_t>(bdk, 16), bdk_type, data, std::span<uint8_t>(out, 16));
}

bool DeriveStandardInitialKey(const uint8_t bdk[16], AesKeyType bdk_type, const uint8_t* ksn,
                              uint8_t out[16]) noexcept {
  KeyTypeInfo info;
  if (bdk_type != kAesKey128 || !LookUpKeyType(bdk_type, &info)) return false;
  uint8_t data[16];
  if (!BuildDerivationData(kInitialKey, kUsageInitialKeyDerivation, bdk_type, ksn, 0, data)) {
    return false;
  }
  // ANSI X9.24-3 puts the length of the derived key in the length field.
  PutBigEndian16(data + 6, info.length_bits);
  return DeriveKey(std::span<const uint8_t>(bdk, 16), bdk_type, data, std::span<uint8_t>(out, 16));
}

namespace {

// std::popcount, counted in the register: without a POPCNT instruction in
// the target the compiler makes it a library call on every derivation.
constexpr int OneBits(uint32_t x) noexcept {
  x -= (x >> 1) & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}
static_assert(OneBits(0) == 0 && OneBits(1) == 1 && OneBits(0x80000001u) == 2 &&
              OneBits(0xFFFFFFFFu) == 32 && OneBits(0x1FF800u) == 10);

// Writes the derivation data of the steps along the one-bits of |counter|
// (bit 31 down) to |data|, one block per one-bit, and their number to
// |steps|. The blocks differ only in their counter bytes; the data is public.
bool PutCounterSteps(AesKeyType base_type, const uint8_t ksn[12], uint32_t counter,
                     uint8_t (*data)[16], std::size_t& steps) noexcept {
  uint8_t first[16];
  if (!BuildDerivationData(kDerivedKey, kUsageKeyDerivation, base_type, ksn, 0, first)) {
    return false;
  }
  // The prefixes are made from the counter down: each is the one after it
  // with its lowest one-bit cleared, one AND and one subtraction, where
  // finding the next bit from the top takes a bit scan every step. The
  // common 12 bytes are held in locals: |data| might alias |first| as far as
  // the compiler knows, and read from there they would go through memory
  // every step.
  const uint64_t head = BigEndian64At(first);
  const uint64_t middle = uint64_t{BigEndian32At(first + 8)} << 32;
  const auto count = static_cast<std::size_t>(OneBits(counter));
  uint32_t prefix = counter;
  for (std::size_t i = count; i-- > 0; prefix &= prefix - 1) {
    PutBlock(data[i], head, middle | prefix);
  }
  steps = count;
  return true;
}

}  // namespace

bool DerivationKeyFor(const uint8_t initial_key[16], AesKeyType base_type, const uint8_t ksn[12],
                      uint32_t counter, uint8_t out[16]) noexcept {
  if (base_type != kAesKey128) return false;
  // The chain runs over the data without storing the intermediate keys.
  uint8_t data[32][16];
  std::size_t steps = 0;
  if (!PutCounterSteps(base_type, ksn, counter, data, steps)) return false;
  AesCipher::EncryptChain(initial_key, data[0], steps, out);
  return true;
}

namespace {

// The derivation data of one chain of steps and their number.
struct ChainData {
  uint8_t blocks[34][16];
  std::size_t steps = 0;
};

// The chain from an initial key to the working key of |usage|: the steps
// along the counter, then the working-key step.
bool PutChainFromInitialKey(AesKeyType base_type, AesKeyUsage usage, AesKeyType working_type,
                            const uint8_t ksn[12], uint32_t counter, ChainData& chain) noexcept {
  if (base_type != kAesKey128 || working_type != kAesKey128) return false;
  std::size_t counter_steps = 0;
  if (!PutCounterSteps(base_type, ksn, counter, chain.blocks, counter_steps) ||
      !BuildDerivationData(kDerivedKey, usage, working_type, ksn, counter,
                           chain.blocks[counter_steps])) {
    return false;
  }
  chain.steps = counter_steps + 1;
  return true;
}

// The chain under the BDK that ends in the working key of |usage|: the
// initial-key step, the steps along the counter and the working-key step.
bool PutChainFromBdk(AesKeyType bdk_type, AesKeyUsage usage, AesKeyType working_type,
                     const uint8_t ksn[12], uint32_t counter, ChainData& chain) noexcept {
  if (bdk_type != kAesKey128 || working_type != kAesKey128) return false;
  std::size_t counter_steps = 0;
  if (!BuildDerivationData(kInitialKey, kUsageInitialKeyDerivation, bdk_type, ksn, 0,
                           chain.blocks[0]) ||
      !PutCounterSteps(bdk_type, ksn, counter, chain.blocks + 1, counter_steps) ||
      !BuildDerivationData(kDerivedKey, usage, working_type, ksn, counter,
                           chain.blocks[1 + counter_steps])) {
    return false;
  }
  chain.steps = counter_steps + 2;
  return true;
}

}  // namespace

// Each runs its chain as one: the keys between its first and its last (the
// initial key under a BDK, the derivation keys of the counter) are never
// stored, and the working key is not either when a decryption ends the chain.

bool WorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                              AesKeyUsage usage, AesKeyType working_type, const uint8_t ksn[12],
                              uint32_t counter, uint8_t out[16]) noexcept {
  ChainData chain;
  if (!PutChainFromInitialKey(base_type, usage, working_type, ksn, counter, chain)) return false;
  AesCipher::EncryptChain(initial_key, chain.blocks[0], chain.steps, out);
  return true;
}

bool DecryptUnderWorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                                          AesKeyUsage usage, AesKeyType working_type,
                                          const uint8_t ksn[12], uint32_t counter,
                                          const uint8_t in[16], const uint8_t* mask,
                                          uint8_t out[16]) noexcept {
  ChainData chain;
  if (!PutChainFromInitialKey(base_type, usage, working_type, ksn, counter, chain)) return false;
  AesCipher::DecryptAfterChain(initial_key, chain.blocks[0], chain.steps, in, mask, out);
  return true;
}

bool WorkingKeyFromBdk(const uint8_t bdk[16], AesKeyType bdk_type, AesKeyUsage usage,
                       AesKeyType working_type, const uint8_t ksn[12], uint32_t counter,
                       uint8_t out[16]) noexcept {
  ChainData chain;
  if (!PutChainFromBdk(bdk_type, usage, working_type, ksn, counter, chain)) return false;
  AesCipher::EncryptChain(bdk, chain.blocks[0], chain.steps, out);
  return true;
}

bool DecryptUnderWorkingKeyFromBdk(const uint8_t bdk[16], AesKeyType bdk_type, AesKeyUsage usage,
                                   AesKeyType working_type, const uint8_t ksn[12], uint32_t counter,
                                   const uint8_t in[16], const uint8_t* mask,
                                   uint8_t out[16]) noexcept {
  ChainData chain;
  if (!PutChainFromBdk(bdk_type, usage, working_type, ksn, counter, chain)) return false;
  AesCipher::DecryptAfterChain(bdk, chain.blocks[0], chain.steps, in, mask, out);
  return true;
}

}  // namespace decryptdll::aes_dukpt
