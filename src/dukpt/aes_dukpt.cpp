// The steps of ANSI X9.24-3 AES DUKPT derivation. Block encryptions run on
// the library's own AES engine: an AES-128 step expands only the encryption
// round keys of its derivation key (on AES-NI without storing them), so a
// chain of up to 34 steps allocates nothing and makes no table lookups there;
// an AES-128 request runs as one chain (AesKey128::SetByChain) whose
// intermediate keys stay in registers.
#include "dukpt/aes_dukpt.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_key128.h"
#include "frame/bytes.h"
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

// A derivation block is made in a register from two 8-byte words and written
// with one 16-byte store, which the AES step's 16-byte load of the block can
// be served from directly; the words are given with the block's first byte
// in their top byte. A 32-bit target holds each word as two 32-bit halves:
// there the block is made of four 32-bit lanes, each moved from a general
// register, since a vector of two 8-byte words would be put together by
// storing the halves apart and loading them back as one, a load that waits
// for the stores to reach the cache instead of being forwarded from them.
void PutBlock(uint8_t out[16], uint64_t first_half, uint64_t second_half) noexcept {
  if constexpr (sizeof(void*) < sizeof(uint64_t)) {
    using Block = uint32_t __attribute__((vector_size(16)));
    uint32_t words[4] = {static_cast<uint32_t>(first_half >> 32), static_cast<uint32_t>(first_half),
                         static_cast<uint32_t>(second_half >> 32),
                         static_cast<uint32_t>(second_half)};
    if constexpr (std::endian::native == std::endian::little) {
      for (uint32_t& word : words) word = __builtin_bswap32(word);
    }
    const Block block = {words[0], words[1], words[2], words[3]};
    std::memcpy(out, &block, sizeof(block));
  } else {
    using Block = uint64_t __attribute__((vector_size(16)));
    if constexpr (std::endian::native == std::endian::little) {
      first_half = __builtin_bswap64(first_half);
      second_half = __builtin_bswap64(second_half);
    }
    const Block block = {first_half, second_half};
    std::memcpy(out, &block, sizeof(block));
  }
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
    PutBlock(out, head, LoadBigEndian64(ksn));
  } else {
    // The key length, then KSN bytes 4-7 and the counter.
    PutBlock(out, head | info.length_bits, (uint64_t{LoadBigEndian32(ksn + 4)} << 32) | counter);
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
  StoreBigEndian16(data + 6, info.length_bits);
  return DeriveKey(std::span<const uint8_t>(bdk, 16), bdk_type, data, std::span<uint8_t>(out, 16));
}

namespace {

// Writes the derivation data of the steps along the one-bits of |counter|
// (bit 31 down), one block per one-bit, to the blocks that end just before
// |end|, the last (that of |counter| itself) at end[-1], and answers their
// number. The blocks differ only in their counter bytes; the data is public.
std::size_t PutCounterSteps(const uint8_t ksn[12], uint32_t counter, uint8_t (*end)[16]) noexcept {
  uint8_t first[16];
  BuildDerivationData(kDerivedKey, kUsageKeyDerivation, kAesKey128, ksn, 0, first);
  // The prefixes are made from the counter down: each is the one after it
  // with its lowest one-bit cleared, one AND and one subtraction, so the
  // blocks are written from the end and no count of the bits is needed
  // first. The common 12 bytes are held in locals: |end| might alias
  // |first| as far as the compiler knows, and read from there they would go
  // through memory every step.
  const uint64_t head = LoadBigEndian64(first);
  const uint64_t middle = uint64_t{LoadBigEndian32(first + 8)} << 32;
  std::size_t count = 0;
  for (uint32_t prefix = counter; prefix != 0; prefix &= prefix - 1) {
    PutBlock(end[-static_cast<std::ptrdiff_t>(++count)], head, middle | prefix);
  }
  return count;
}

// The derivation data of one chain of steps: the initial-key step, up to 32
// steps along the counter and the working-key step, in the last |steps| of
// the blocks, from |start| on.
struct ChainData {
  uint8_t blocks[34][16];
  std::size_t start = 0;
  std::size_t steps = 0;
};

// The chain of |request| under its first key: the initial-key step when it
// starts at the BDK's AES DUKPT initial key, then the steps along the
// counter, then the working-key step.
bool PutChain(const Aes128Request& request, const uint8_t ksn[12], uint32_t counter,
              ChainData& chain) noexcept {
  if (request.bdk_type != kAesKey128 || request.working_type != kAesKey128 ||
      !BuildDerivationData(kDerivedKey, request.usage, request.working_type, ksn, counter,
                           chain.blocks[33])) {
    return false;
  }
  const std::size_t counter_steps = PutCounterSteps(ksn, counter, chain.blocks + 33);
  std::size_t start = 33 - counter_steps;
  if (request.initial_key == InitialKeyMethod::kAesDukptOfBdk) {
    uint8_t* data = chain.blocks[--start];
    BuildDerivationData(kInitialKey, kUsageInitialKeyDerivation, request.bdk_type, ksn, 0, data);
    // BuildDerivationData writes the library's 0x0000 length field; ANSI
    // X9.24-3 has the length of the key derived there.
    if (request.derivation == AesDukptDerivation::kStandard) {
      KeyTypeInfo info;
      LookUpKeyType(request.bdk_type, &info);
      StoreBigEndian16(data + 6, info.length_bits);
    } else if (request.derivation != AesDukptDerivation::kLibraryLegacy) {
      return false;
    }
  } else if (request.initial_key != InitialKeyMethod::kTdesIpekOfBdk &&
             request.initial_key != InitialKeyMethod::kGiven) {
    return false;
  }
  chain.start = start;
  chain.steps = 34 - start;
  return true;
}

}  // namespace

bool DeriveAes128Key(const Aes128Request& request, const uint8_t base_key[16],
                     const uint8_t ksn[12], uint32_t counter, AesKey128& working_key) noexcept {
  ChainData chain;
  if (!PutChain(request, ksn, counter, chain)) return false;
  if (request.initial_key != InitialKeyMethod::kTdesIpekOfBdk) {
    working_key.SetByChain(base_key, chain.blocks[chain.start], chain.steps);
    return true;
  }
  Key16 initial_key;
  DeriveIpek(ksn, base_key, initial_key.data());
  working_key.SetByChain(initial_key.data(), chain.blocks[chain.start], chain.steps);
  return true;
}

bool WorkingKeyFromInitialKey(const uint8_t initial_key[16], AesKeyType base_type,
                              AesKeyUsage usage, AesKeyType working_type, const uint8_t ksn[12],
                              uint32_t counter, uint8_t out[16]) noexcept {
  AesKey128 key;
  if (!DeriveAes128Key({InitialKeyMethod::kGiven, base_type, usage, working_type}, initial_key, ksn,
                       counter, key)) {
    return false;
  }
  key.CopyKey(out);
  return true;
}

}  // namespace decryptdll::aes_dukpt
