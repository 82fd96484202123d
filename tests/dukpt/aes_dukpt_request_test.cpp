// AES DUKPT requests (dukpt_request.h): every ANSI X9.24-3 supplement value
// (AES-128 and AES-256 BDKs; initial, intermediate, PIN, MAC, data and update
// keys; Triple-DES and AES working types), an independent reference written
// here on OpenSSL EVP AES-ECB step by step after ANSI X9.24-3 section 6 (for
// AES-192 BDKs, which have no published values, and for every combination),
// the from-initial-key path against the from-BDK path, the library's legacy
// initial key against aes_dukpt.h, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::Slice;
namespace ref = test::reference;

Bytes ToBytes(const DukptKey& key) { return Bytes(key.bytes().begin(), key.bytes().end()); }

// ---- The reference: ANSI X9.24-3 section 6 on OpenSSL -----------------------
// Written from the standard with its own tables; it shares nothing with the
// library but the enum codes that name a type or usage.

struct RefKeyType {
  uint16_t algorithm;
  uint16_t length_bits;
};

RefKeyType RefTypeOf(AesKeyType type) {
  switch (type) {
    case kAesKeyTdes2:
      return {0x0000, 128};
    case kAesKeyTdes3:
      return {0x0001, 192};
    case kAesKey128:
      return {0x0002, 128};
    case kAesKey192:
      return {0x0003, 192};
    case kAesKey256:
      return {0x0004, 256};
  }
  ADD_FAILURE() << "no key type " << type;
  return {0, 0};
}

uint16_t RefUsageOf(AesKeyUsage usage) {
  switch (usage) {
    case kUsageKeyEncryption:
      return 0x0002;
    case kUsagePinEncryption:
      return 0x1000;
    case kUsageMacGeneration:
      return 0x2000;
    case kUsageMacVerification:
      return 0x2001;
    case kUsageMacBoth:
      return 0x2002;
    case kUsageDataEncrypt:
      return 0x3000;
    case kUsageDataDecrypt:
      return 0x3001;
    case kUsageDataBoth:
      return 0x3002;
    default:
      break;
  }
  ADD_FAILURE() << "no working usage " << usage;
  return 0;
}

// Derivation data: version 01, key block counter 01, key usage, algorithm,
// length in bits, then eight bytes (the initial key ID, or the last four
// bytes of it and the counter).
Bytes DerivationData(uint16_t usage, uint16_t algorithm, uint16_t length_bits, const Bytes& tail) {
  Bytes data(16, 0);
  data[0] = 0x01;  // version
  data[1] = 0x01;  // key block counter
  data[2] = static_cast<uint8_t>(usage >> 8);
  data[3] = static_cast<uint8_t>(usage);
  data[4] = static_cast<uint8_t>(algorithm >> 8);
  data[5] = static_cast<uint8_t>(algorithm);
  data[6] = static_cast<uint8_t>(length_bits >> 8);
  data[7] = static_cast<uint8_t>(length_bits);
  EXPECT_EQ(tail.size(), 8u);
  for (std::size_t i = 0; i < 8 && i < tail.size(); ++i) data[8 + i] = tail[i];
  return data;
}

// Key derivation: the data encrypted once per 128 bits of the key made, the
// key block counter counting them from 1, the result cut to |length_bits|.
Bytes DeriveUnder(const Bytes& key, Bytes data, uint16_t length_bits) {
  Bytes out;
  for (uint8_t block = 1; block <= (length_bits + 127) / 128; ++block) {
    data[1] = block;
    const Bytes encrypted = ref::AesEcb(key, data);
    out.insert(out.end(), encrypted.begin(), encrypted.end());
  }
  out.resize(length_bits / 8);
  return out;
}

Bytes CounterTail(const Bytes& ksn, uint32_t counter) {
  return {ksn[4],
          ksn[5],
          ksn[6],
          ksn[7],
          static_cast<uint8_t>(counter >> 24),
          static_cast<uint8_t>(counter >> 16),
          static_cast<uint8_t>(counter >> 8),
          static_cast<uint8_t>(counter)};
}

// The initial key: key usage 0x8001, the BDK's algorithm, and |length_field|
// (the BDK's length in the standard, 0 in the library's legacy form).
Bytes RefInitialKey(const Bytes& bdk, AesKeyType bdk_type, const Bytes& ksn,
                    uint16_t length_field) {
  const RefKeyType t = RefTypeOf(bdk_type);
  const Bytes data = DerivationData(0x8001, t.algorithm, length_field, Slice(ksn, 0, 8));
  return DeriveUnder(bdk, data, t.length_bits);
}

Bytes RefInitialKey(const Bytes& bdk, AesKeyType bdk_type, const Bytes& ksn) {
  return RefInitialKey(bdk, bdk_type, ksn, RefTypeOf(bdk_type).length_bits);
}

// The host's walk: from the initial key, one intermediate derivation key
// (usage 0x8000, the BDK's type) per counter one-bit from bit 31 down.
Bytes RefDerivationKey(const Bytes& initial_key, AesKeyType bdk_type, const Bytes& ksn,
                       uint32_t counter) {
  const RefKeyType t = RefTypeOf(bdk_type);
  Bytes key = initial_key;
  uint32_t working_counter = 0;
  for (uint32_t mask = 0x80000000u; mask != 0; mask >>= 1) {
    if ((counter & mask) == 0) continue;
    working_counter |= mask;
    key = DeriveUnder(
        key, DerivationData(0x8000, t.algorithm, t.length_bits, CounterTail(ksn, working_counter)),
        t.length_bits);
  }
  return key;
}

Bytes RefWorkingKey(const Bytes& derivation_key, AesKeyUsage usage, AesKeyType working_type,
                    const Bytes& ksn, uint32_t counter) {
  const RefKeyType t = RefTypeOf(working_type);
  return DeriveUnder(
      derivation_key,
      DerivationData(RefUsageOf(usage), t.algorithm, t.length_bits, CounterTail(ksn, counter)),
      t.length_bits);
}

// ---- Helpers ---------------------------------------------------------------

Bytes WithCounter(Bytes ksn, uint32_t counter) {
  for (int i = 0; i < 4; ++i) ksn[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
  return ksn;
}

// A random counter with exactly |ones| one-bits.
uint32_t RandomCounter(int ones) {
  uint32_t counter = 0;
  while (std::popcount(counter) < ones) counter |= 1u << (test::RandomBytes(1)[0] % 32);
  return counter;
}

std::size_t KeyBytes(AesKeyType type) { return RefTypeOf(type).length_bits / 8u; }

const AesKeyType kAllTypes[] = {kAesKeyTdes2, kAesKeyTdes3, kAesKey128, kAesKey192, kAesKey256};
const AesKeyType kBdkTypes[] = {kAesKey128, kAesKey192, kAesKey256};
const AesKeyUsage kWorkingUsages[] = {
    kUsageKeyEncryption, kUsagePinEncryption, kUsageMacGeneration, kUsageMacVerification,
    kUsageMacBoth,       kUsageDataEncrypt,   kUsageDataDecrypt,   kUsageDataBoth};

AesKeyType WorkingTypeNamed(const std::string& name) {
  if (name == "2TDEA") return kAesKeyTdes2;
  if (name == "3TDEA") return kAesKeyTdes3;
  if (name == "AES128") return kAesKey128;
  if (name == "AES192") return kAesKey192;
  if (name == "AES256") return kAesKey256;
  ADD_FAILURE() << "no working key type " << name;
  return kAesKey128;
}

// ---- The published values ----------------------------------------------------

// Each file: a head block (BDK, initial key ID, initial key), then blocks of
// a counter with its intermediate derivation key and, for some, the PIN, MAC
// and data keys of WorkingKeyType (AES-128 where none is given), and blocks
// of update keys. The counts make a lost block fail rather than pass.
struct PublishedFile {
  const char* path;
  int derivation_keys;
  int working_keys;
  int update_keys;
};

void PrintTo(const PublishedFile& file, std::ostream* os) { *os << file.path; }

class AesDukptPublished : public testing::TestWithParam<PublishedFile> {};

TEST_P(AesDukptPublished, EveryValueReproduced) {
  const PublishedFile& file = GetParam();
  const auto vectors = test::LoadTestVectors(file.path);
  const test::TestVector& head = vectors.front();
  ASSERT_TRUE(head.Has("InitialKey") && !head.Has("Counter")) << head.Where();
  const Bytes bdk = head.Bytes("Bdk");
  const AesKeyType bdk_type = bdk.size() == 16 ? kAesKey128 : kAesKey256;
  const Bytes id_ksn = FromHex(head.Get("InitialKeyId") + "00000000");
  const Bytes published_initial = head.Bytes("InitialKey");

  DukptKey initial;
  ASSERT_EQ(DeriveAesDukptInitialKey(bdk_type, AesDukptDerivation::kStandard, bdk, id_ksn, initial),
            DukptStatus::kOk);
  EXPECT_EQ(Hex(published_initial), Hex(ToBytes(initial)));
  EXPECT_EQ(Hex(published_initial), Hex(RefInitialKey(bdk, bdk_type, id_ksn)));

  const struct {
    const char* name;
    AesKeyUsage usage;
  } working_names[] = {{"PinKey", kUsagePinEncryption},
                       {"MacKey", kUsageMacGeneration},
                       {"DataKey", kUsageDataEncrypt}};
  int derivation_keys = 0;
  int working_keys = 0;
  int update_keys = 0;
  for (std::size_t i = 1; i < vectors.size(); ++i) {
    const test::TestVector& v = vectors[i];
    SCOPED_TRACE(v.Where());
    const AesKeyType working_type =
        v.Has("WorkingKeyType") ? WorkingTypeNamed(v.Get("WorkingKeyType")) : kAesKey128;
    for (DukptKeySource source : {DukptKeySource::kBdk, DukptKeySource::kInitialKey}) {
      const Bytes& base = source == DukptKeySource::kBdk ? bdk : published_initial;
      if (v.Has("UpdateKey")) {
        const AesKeyType update_type = WorkingTypeNamed(v.Get("UpdateKeyType"));
        const AesDukptRequest request{source, bdk_type, kUsageKeyEncryption, update_type};
        // The update key belongs to counter FFFFFFFF whatever the KSN holds.
        for (uint32_t counter : {1u, 0x12345u, 0u}) {
          DukptKey update;
          ASSERT_EQ(DeriveAesDukptUpdateKey(request, base, WithCounter(id_ksn, counter), update),
                    DukptStatus::kOk);
          EXPECT_EQ(v.Get("UpdateKey"), Hex(ToBytes(update)));
        }
        ++update_keys;
        continue;
      }
      const Bytes ksn =
          WithCounter(id_ksn, static_cast<uint32_t>(std::stoul(v.Get("Counter"), nullptr, 16)));
      const uint32_t counter = AesKsnCounter(ksn.data());
      // Counters above sixteen one-bits are published for the derivation
      // alone: a device request refuses them.
      AesDukptRequest request{source, bdk_type, kUsagePinEncryption, working_type};
      if (std::popcount(counter) > 16) {
        DukptKey refused;
        EXPECT_EQ(DeriveAesDukptKey(request, base, ksn, refused), DukptStatus::kKsnNotUsable);
        EXPECT_TRUE(refused.empty());
        request.counters = AesDukptCounters::kAnyNonZeroCounter;
      }
      DukptKey working;
      AesDukptTrace trace;
      ASSERT_EQ(DeriveAesDukptKey(request, base, ksn, working, &trace), DukptStatus::kOk);
      EXPECT_EQ(Hex(published_initial), Hex(ToBytes(trace.initial_key)));
      EXPECT_EQ(v.Get("TransactionKey"), Hex(ToBytes(trace.derivation_key)));
      ++derivation_keys;
      for (const auto& w : working_names) {
        if (!v.Has(w.name)) continue;
        SCOPED_TRACE(w.name);
        request.usage = w.usage;
        ASSERT_EQ(DeriveAesDukptKey(request, base, ksn, working), DukptStatus::kOk);
        EXPECT_EQ(v.Get(w.name), Hex(ToBytes(working)));
        ++working_keys;
      }
    }
    // The reference agrees with every published value too, so that it can
    // stand in for the values no one has published.
    if (v.Has("UpdateKey")) {
      const Bytes ksn = WithCounter(id_ksn, 1);
      const Bytes derivation = RefDerivationKey(published_initial, bdk_type, ksn, 0xFFFFFFFF);
      EXPECT_EQ(v.Get("UpdateKey"),
                Hex(RefWorkingKey(derivation, kUsageKeyEncryption,
                                  WorkingTypeNamed(v.Get("UpdateKeyType")), ksn, 0xFFFFFFFF)));
      continue;
    }
    const Bytes ksn =
        WithCounter(id_ksn, static_cast<uint32_t>(std::stoul(v.Get("Counter"), nullptr, 16)));
    const uint32_t counter = AesKsnCounter(ksn.data());
    const Bytes derivation = RefDerivationKey(published_initial, bdk_type, ksn, counter);
    EXPECT_EQ(v.Get("TransactionKey"), Hex(derivation));
    for (const auto& w : working_names) {
      if (!v.Has(w.name)) continue;
      EXPECT_EQ(v.Get(w.name), Hex(RefWorkingKey(derivation, w.usage, working_type, ksn, counter)));
    }
  }
  // Each value was checked from the BDK and from the initial key.
  EXPECT_EQ(derivation_keys, 2 * file.derivation_keys);
  EXPECT_EQ(working_keys, 2 * file.working_keys);
  EXPECT_EQ(update_keys, 2 * file.update_keys);
}

INSTANTIATE_TEST_SUITE_P(X924_3, AesDukptPublished,
                         testing::Values(PublishedFile{"dukpt/x9_24_3_aes128.txt", 15, 24, 0},
                                         PublishedFile{"dukpt/x9_24_3_aes128_extra.txt", 1, 0, 3},
                                         PublishedFile{"dukpt/x9_24_3_aes256.txt", 24, 48, 2}),
                         [](const testing::TestParamInfo<PublishedFile>& info) {
                           std::string name = info.param.path + 6;  // past "dukpt/"
                           name.resize(name.size() - 4);            // ".txt"
                           return name;
                         });

// ---- Against the reference ---------------------------------------------------

// AES-192 BDKs, which no published value covers, and the other two, for
// every working usage and type the BDK allows: counters with 1, 8 and 16
// one-bits, from the BDK and from the initial key, both derivations.
TEST(AesDukptRequest, EveryBdkTypeMatchesTheReference) {
  const struct {
    AesKeyType type;
    std::size_t bytes;
  } bdk_types[] = {{kAesKey128, 16}, {kAesKey192, 24}, {kAesKey256, 32}};
  for (const auto& b : bdk_types) {
    for (int ones : {1, 8, 16}) {
      const Bytes bdk = test::RandomBytes(b.bytes);
      const uint32_t counter = RandomCounter(ones);
      const Bytes ksn = WithCounter(test::RandomBytes(12), counter);
      SCOPED_TRACE("BDK type " + std::to_string(b.type) + ", counter " + Hex(Slice(ksn, 8, 4)));
      for (AesDukptDerivation derivation :
           {AesDukptDerivation::kStandard, AesDukptDerivation::kLibraryLegacy}) {
        const uint16_t length_field =
            derivation == AesDukptDerivation::kStandard ? RefTypeOf(b.type).length_bits : 0;
        const Bytes initial = RefInitialKey(bdk, b.type, ksn, length_field);
        const Bytes derivation_key = RefDerivationKey(initial, b.type, ksn, counter);
        for (AesKeyType working_type : kAllTypes) {
          if (working_type > b.type) continue;
          for (AesKeyUsage usage : kWorkingUsages) {
            const AesDukptRequest request{DukptKeySource::kBdk, b.type, usage, working_type,
                                          derivation};
            DukptKey working;
            AesDukptTrace trace;
            ASSERT_EQ(DeriveAesDukptKey(request, bdk, ksn, working, &trace), DukptStatus::kOk);
            const Bytes expected = RefWorkingKey(derivation_key, usage, working_type, ksn, counter);
            EXPECT_EQ(Hex(expected), Hex(ToBytes(working)))
                << "usage " << usage << ", working type " << working_type;
            EXPECT_EQ(Hex(initial), Hex(ToBytes(trace.initial_key)));
            EXPECT_EQ(Hex(derivation_key), Hex(ToBytes(trace.derivation_key)));
          }
        }
        DukptKey initial_only;
        ASSERT_EQ(DeriveAesDukptInitialKey(b.type, derivation, bdk, ksn, initial_only),
                  DukptStatus::kOk);
        EXPECT_EQ(Hex(initial), Hex(ToBytes(initial_only)));
      }
    }
  }
}

// The same request from the initial key a BDK request reports gives the
// same keys: the path a device's own initial key takes.
TEST(AesDukptRequest, FromInitialKeyEqualsFromBdk) {
  for (int round = 0; round < 20; ++round) {
    for (AesKeyType bdk_type : kBdkTypes) {
      const AesKeyType working_type = kAllTypes[test::RandomBytes(1)[0] % (bdk_type + 1)];
      const AesKeyUsage usage = kWorkingUsages[test::RandomBytes(1)[0] % 8];
      const auto derivation = static_cast<AesDukptDerivation>(round % 2);
      const Bytes bdk = test::RandomBytes(KeyBytes(bdk_type));
      const Bytes ksn = WithCounter(test::RandomBytes(12), RandomCounter(1 + round % 16));
      AesDukptRequest request{DukptKeySource::kBdk, bdk_type, usage, working_type, derivation};
      DukptKey from_bdk;
      AesDukptTrace bdk_trace;
      ASSERT_EQ(DeriveAesDukptKey(request, bdk, ksn, from_bdk, &bdk_trace), DukptStatus::kOk);

      request.source = DukptKeySource::kInitialKey;
      DukptKey from_initial;
      AesDukptTrace initial_trace;
      ASSERT_EQ(DeriveAesDukptKey(request, bdk_trace.initial_key.bytes(), ksn, from_initial,
                                  &initial_trace),
                DukptStatus::kOk);
      EXPECT_EQ(Hex(ToBytes(from_bdk)), Hex(ToBytes(from_initial)));
      EXPECT_EQ(Hex(ToBytes(bdk_trace.initial_key)), Hex(ToBytes(initial_trace.initial_key)));
      EXPECT_EQ(Hex(ToBytes(bdk_trace.derivation_key)), Hex(ToBytes(initial_trace.derivation_key)));
      EXPECT_EQ(from_bdk.size(), KeyBytes(working_type));
    }
  }
}

// The legacy derivation is the one the AES DUKPT exports run: equal to
// aes_dukpt.h on random BDKs, KSNs and usages.
TEST(AesDukptRequest, LegacyDerivationEqualsTheLibrarysAes128Functions) {
  for (int round = 0; round < 64; ++round) {
    const Bytes bdk = test::RandomBytes(16);
    const Bytes ksn = WithCounter(test::RandomBytes(12), RandomCounter(1 + round % 16));
    const AesKeyUsage usage = kWorkingUsages[round % 8];
    const AesDukptRequest request{DukptKeySource::kBdk, kAesKey128, usage, kAesKey128,
                                  AesDukptDerivation::kLibraryLegacy};
    DukptKey working;
    AesDukptTrace trace;
    ASSERT_EQ(DeriveAesDukptKey(request, bdk, ksn, working, &trace), DukptStatus::kOk);
    Bytes expected(16, 0);
    AesKey128 legacy_key;
    ASSERT_TRUE(aes_dukpt::DeriveAes128Key(
        {aes_dukpt::InitialKeyMethod::kAesDukptOfBdk, kAesKey128, usage, kAesKey128}, bdk.data(),
        ksn.data(), AesKsnCounter(ksn.data()), legacy_key));
    legacy_key.CopyKey(expected.data());
    EXPECT_EQ(Hex(expected), Hex(ToBytes(working))) << "usage " << usage;
    // The standard derivation variant of the same AES-128 request.
    DukptKey standard_working;
    const AesDukptRequest standard_request{DukptKeySource::kBdk, kAesKey128, usage, kAesKey128,
                                           AesDukptDerivation::kStandard};
    ASSERT_EQ(DeriveAesDukptKey(standard_request, bdk, ksn, standard_working), DukptStatus::kOk);
    AesKey128 standard_key;
    ASSERT_TRUE(aes_dukpt::DeriveAes128Key({aes_dukpt::InitialKeyMethod::kAesDukptOfBdk, kAesKey128,
                                            usage, kAesKey128, AesDukptDerivation::kStandard},
                                           bdk.data(), ksn.data(), AesKsnCounter(ksn.data()),
                                           standard_key));
    standard_key.CopyKey(expected.data());
    EXPECT_EQ(Hex(expected), Hex(ToBytes(standard_working))) << "usage " << usage;
    Bytes legacy_initial(16, 0);
    ASSERT_TRUE(
        aes_dukpt::DeriveInitialKey(bdk.data(), kAesKey128, ksn.data(), legacy_initial.data()));
    EXPECT_EQ(Hex(legacy_initial), Hex(ToBytes(trace.initial_key)));

    // The standard derivation is the library's DeriveStandardInitialKey.
    DukptKey standard;
    ASSERT_EQ(
        DeriveAesDukptInitialKey(kAesKey128, AesDukptDerivation::kStandard, bdk, ksn, standard),
        DukptStatus::kOk);
    Bytes library_standard(16, 0);
    ASSERT_TRUE(aes_dukpt::DeriveStandardInitialKey(bdk.data(), kAesKey128, ksn.data(),
                                                    library_standard.data()));
    EXPECT_EQ(Hex(library_standard), Hex(ToBytes(standard)));
    EXPECT_NE(Hex(library_standard), Hex(legacy_initial));
  }
}

// ---- Accepted and refused --------------------------------------------------

// Every BDK type, working type and usage code: accepted exactly when the BDK
// is an AES key, the usage a working key's and the working key no stronger
// than the BDK; an accepted one has its type's length.
TEST(AesDukptRequest, EveryCombinationAcceptedOrRefused) {
  const AesKeyUsage all_usages[] = {
      kUsageKeyEncryption, kUsagePinEncryption,       kUsageMacGeneration, kUsageMacVerification,
      kUsageMacBoth,       kUsageDataEncrypt,         kUsageDataDecrypt,   kUsageDataBoth,
      kUsageKeyDerivation, kUsageInitialKeyDerivation};
  const Bytes ksn = FromHex("1234567890123456 00000003");
  int accepted = 0;
  for (AesKeyType bdk_type : kAllTypes) {
    const Bytes bdk = test::RandomBytes(KeyBytes(bdk_type));
    const bool aes_bdk = bdk_type == kAesKey128 || bdk_type == kAesKey192 || bdk_type == kAesKey256;
    for (AesKeyType working_type : kAllTypes) {
      for (AesKeyUsage usage : all_usages) {
        for (DukptKeySource source : {DukptKeySource::kBdk, DukptKeySource::kInitialKey}) {
          const bool working_usage =
              usage != kUsageKeyDerivation && usage != kUsageInitialKeyDerivation;
          const bool expected = aes_bdk && working_usage && working_type <= bdk_type;
          const AesDukptRequest request{source, bdk_type, usage, working_type};
          DukptKey working;
          const DukptStatus status = DeriveAesDukptKey(request, bdk, ksn, working);
          SCOPED_TRACE("BDK " + std::to_string(bdk_type) + ", working " +
                       std::to_string(working_type) + ", usage " + std::to_string(usage));
          if (expected) {
            ASSERT_EQ(status, DukptStatus::kOk);
            EXPECT_EQ(working.size(), KeyBytes(working_type));
            ++accepted;
          } else {
            EXPECT_EQ(status, DukptStatus::kUnsupported);
            EXPECT_TRUE(working.empty());
          }
          // The update key is a key encryption key: any other usage is
          // refused.
          DukptKey update;
          const DukptStatus update_status = DeriveAesDukptUpdateKey(request, bdk, ksn, update);
          EXPECT_EQ(update_status, expected && usage == kUsageKeyEncryption
                                       ? DukptStatus::kOk
                                       : DukptStatus::kUnsupported);
        }
      }
    }
  }
  // (1 + 2 + 3 + 4 + 5 working types under AES-128, -192, -256: 3 + 4 + 5)
  // x 8 usages x 2 sources.
  EXPECT_EQ(accepted, 12 * 8 * 2);
}

// A refused request leaves every output as it was: the working key and the
// trace keep what they held.
void ExpectRefused(const AesDukptRequest& request, const Bytes& base, const Bytes& ksn,
                   DukptStatus expected, const char* what) {
  SCOPED_TRACE(what);
  const Bytes sentinel(32, 0xA5);
  DukptKey working;
  AesDukptTrace trace;
  ASSERT_TRUE(working.Assign(sentinel));
  ASSERT_TRUE(trace.initial_key.Assign(sentinel));
  ASSERT_TRUE(trace.derivation_key.Assign(sentinel));
  EXPECT_EQ(DeriveAesDukptKey(request, base, ksn, working, &trace), expected);
  EXPECT_EQ(Hex(sentinel), Hex(ToBytes(working)));
  EXPECT_EQ(Hex(sentinel), Hex(ToBytes(trace.initial_key)));
  EXPECT_EQ(Hex(sentinel), Hex(ToBytes(trace.derivation_key)));
}

TEST(AesDukptRequest, RefusalsNameTheirReasonAndWriteNothing) {
  const Bytes bdk16 = test::RandomBytes(16);
  const Bytes bdk32 = test::RandomBytes(32);
  const Bytes ksn = FromHex("1234567890123456 00000001");
  const AesDukptRequest good{DukptKeySource::kBdk, kAesKey128, kUsagePinEncryption, kAesKey128};
  {
    DukptKey working;
    ASSERT_EQ(DeriveAesDukptKey(good, bdk16, ksn, working), DukptStatus::kOk);  // the control
  }

  AesDukptRequest r = good;
  r.source = static_cast<DukptKeySource>(2);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "source outside the list");
  r = good;
  r.bdk_type = static_cast<AesKeyType>(5);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "BDK type outside the list");
  r = good;
  r.working_type = static_cast<AesKeyType>(5);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "working type outside the list");
  r = good;
  r.usage = static_cast<AesKeyUsage>(10);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "usage outside the list");
  r = good;
  r.derivation = static_cast<AesDukptDerivation>(2);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "derivation outside the list");
  r = good;
  r.counters = static_cast<AesDukptCounters>(2);
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadArgument, "counter rule outside the list");

  r = good;
  r.working_type = kAesKey256;
  ExpectRefused(r, bdk16, ksn, DukptStatus::kUnsupported, "AES-256 working key, AES-128 BDK");
  r = good;
  r.bdk_type = kAesKeyTdes2;
  r.working_type = kAesKeyTdes2;
  ExpectRefused(r, bdk16, ksn, DukptStatus::kUnsupported, "Triple-DES BDK");

  ExpectRefused(good, bdk32, ksn, DukptStatus::kBadLength, "32-byte key for an AES-128 BDK");
  ExpectRefused(good, Slice(bdk16, 0, 15), ksn, DukptStatus::kBadLength, "15-byte BDK");
  ExpectRefused(good, bdk16, Slice(ksn, 0, 10), DukptStatus::kBadLength, "10-byte KSN");
  ExpectRefused(good, bdk16, FromHex("1234567890123456 0000000100"), DukptStatus::kBadLength,
                "13-byte KSN");
  r = good;
  r.source = DukptKeySource::kInitialKey;
  r.bdk_type = kAesKey256;
  ExpectRefused(r, bdk16, ksn, DukptStatus::kBadLength, "16-byte initial key of an AES-256 BDK");

  ExpectRefused(good, bdk16, WithCounter(ksn, 0), DukptStatus::kKsnNotUsable, "counter 0");
  ExpectRefused(good, bdk16, WithCounter(ksn, 0x0001FFFF), DukptStatus::kKsnNotUsable,
                "17 one-bits");
  ExpectRefused(good, bdk16, WithCounter(ksn, 0xFFFFFFFF), DukptStatus::kKsnNotUsable,
                "32 one-bits");
  r = good;
  r.counters = AesDukptCounters::kAnyNonZeroCounter;
  ExpectRefused(r, bdk16, WithCounter(ksn, 0), DukptStatus::kKsnNotUsable,
                "counter 0 with any counter allowed");
  {
    DukptKey working;
    EXPECT_EQ(DeriveAesDukptKey(r, bdk16, WithCounter(ksn, 0x0001FFFF), working), DukptStatus::kOk);
  }

  // The initial key alone.
  DukptKey initial;
  ASSERT_TRUE(initial.Assign(Bytes(32, 0x5A)));
  EXPECT_EQ(DeriveAesDukptInitialKey(kAesKeyTdes3, AesDukptDerivation::kStandard,
                                     test::RandomBytes(24), ksn, initial),
            DukptStatus::kUnsupported);
  EXPECT_EQ(DeriveAesDukptInitialKey(static_cast<AesKeyType>(9), AesDukptDerivation::kStandard,
                                     bdk16, ksn, initial),
            DukptStatus::kBadArgument);
  EXPECT_EQ(
      DeriveAesDukptInitialKey(kAesKey128, static_cast<AesDukptDerivation>(3), bdk16, ksn, initial),
      DukptStatus::kBadArgument);
  EXPECT_EQ(
      DeriveAesDukptInitialKey(kAesKey192, AesDukptDerivation::kStandard, bdk16, ksn, initial),
      DukptStatus::kBadLength);
  EXPECT_EQ(DeriveAesDukptInitialKey(kAesKey128, AesDukptDerivation::kStandard, bdk16,
                                     Slice(ksn, 0, 8), initial),
            DukptStatus::kBadLength);
  EXPECT_EQ(Hex(Bytes(32, 0x5A)), Hex(ToBytes(initial)));
}

// The update key is the key encryption key of counter FFFFFFFF: what a
// request for that counter with any counter allowed gives.
TEST(AesDukptRequest, UpdateKeyIsTheKeyEncryptionKeyOfTheLastCounter) {
  for (AesKeyType bdk_type : kBdkTypes) {
    const Bytes bdk = test::RandomBytes(KeyBytes(bdk_type));
    const Bytes ksn = WithCounter(test::RandomBytes(12), RandomCounter(5));
    AesDukptRequest request{DukptKeySource::kBdk, bdk_type, kUsageKeyEncryption, kAesKeyTdes3};
    DukptKey update;
    AesDukptTrace update_trace;
    ASSERT_EQ(DeriveAesDukptUpdateKey(request, bdk, ksn, update, &update_trace), DukptStatus::kOk);
    request.counters = AesDukptCounters::kAnyNonZeroCounter;
    DukptKey last;
    AesDukptTrace last_trace;
    ASSERT_EQ(DeriveAesDukptKey(request, bdk, WithCounter(ksn, 0xFFFFFFFF), last, &last_trace),
              DukptStatus::kOk);
    EXPECT_EQ(Hex(ToBytes(last)), Hex(ToBytes(update)));
    EXPECT_EQ(Hex(ToBytes(last_trace.derivation_key)), Hex(ToBytes(update_trace.derivation_key)));
    EXPECT_EQ(update.size(), 24u);
  }
}

// ---- Key storage -------------------------------------------------------------

TEST(DukptKeyObject, HoldsWipesAndRefusesOversizedKeys) {
  DukptKey key;
  EXPECT_TRUE(key.empty());
  const Bytes bytes = test::RandomBytes(24);
  ASSERT_TRUE(key.Assign(bytes));
  EXPECT_EQ(Hex(bytes), Hex(ToBytes(key)));
  // Assigning a key part of itself keeps those bytes.
  ASSERT_TRUE(key.Assign(key.bytes().subspan(8)));
  EXPECT_EQ(Hex(Slice(bytes, 8, 16)), Hex(ToBytes(key)));
  {
    test::WipeRecorder recorder;
    key.Clear();
    EXPECT_TRUE(recorder.Wiped(Slice(bytes, 8, 16)));
  }
  EXPECT_TRUE(key.empty());
  ASSERT_TRUE(key.Assign(bytes));
  EXPECT_FALSE(key.Assign(test::RandomBytes(33)));
  EXPECT_TRUE(key.empty());
}

// The keys a request stores on its way (the initial key, the derivation
// key, the working key) are wiped, and none is left on the stack.
TEST(AesDukptRequest, WipesTheKeysItMakes) {
  for (AesKeyType bdk_type : kBdkTypes) {
    SCOPED_TRACE("BDK type " + std::to_string(bdk_type));
    const Bytes bdk = test::RandomBytes(KeyBytes(bdk_type));
    const Bytes ksn = WithCounter(test::RandomBytes(12), 0x00010203);
    const AesDukptRequest request{DukptKeySource::kBdk, bdk_type, kUsageDataBoth, kAesKeyTdes2};
    const Bytes initial = RefInitialKey(bdk, bdk_type, ksn);
    const Bytes derivation = RefDerivationKey(initial, bdk_type, ksn, 0x00010203);
    const Bytes expected = RefWorkingKey(derivation, kUsageDataBoth, kAesKeyTdes2, ksn, 0x00010203);

    test::WipeRecorder recorder;
    DukptKey working;
    test::ScrubDeadStack();
    const DukptStatus status = DeriveAesDukptKey(request, bdk, ksn, working);
    const Bytes dead = test::DeadStack();
    ASSERT_EQ(status, DukptStatus::kOk);
    ASSERT_EQ(Hex(expected), Hex(ToBytes(working)));
    test::ExpectWipedAndGone(
        recorder, dead,
        {{"initial key", initial}, {"derivation key", derivation}, {"working key", expected}});
  }
}

}  // namespace
}  // namespace decryptdll
