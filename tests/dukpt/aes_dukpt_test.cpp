// AES DUKPT: the ANSI X9.24-3 vectors through the chain (with the standard
// initial-key length field), the library's own 0x0000 form against an
// independent OpenSSL computation, and the refusals.
#include "dukpt/aes_dukpt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
namespace ref = test::reference;
// The two ways these tests turn a BDK into an initial key. Both feed the same AES counter chain,
// so results for one BDK, KSN and counter differ only through the initial key.
constexpr aes_dukpt::InitialKeyMethod kAesInitialKey = aes_dukpt::InitialKeyMethod::kAesDukptOfBdk;
constexpr aes_dukpt::InitialKeyMethod kTdesIpek = aes_dukpt::InitialKeyMethod::kTdesIpekOfBdk;

// A working-key usage indicator written as hexadecimal text ("1000").
uint16_t Indicator(const char* text) {
  // Base 16 is given explicitly, so "3002" becomes 0x3002 and not decimal 3002. Text without a
  // leading hex digit makes stoul throw, and the cast keeps the low 16 bits.
  return static_cast<uint16_t>(std::stoul(text, nullptr, 16));
}

// The ANSI X9.24-3 supplement vectors: the header block gives the BDK, the
// initial key ID and the initial key, each further block a counter with its
// intermediate derivation key and, for counters 1-8, the PIN, MAC and data
// keys. Every counter the file is known to hold must be there, so a lost
// block fails rather than passes.
TEST(AesDukptStandard, ChainReproducesX924_3Vectors) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  const auto& head = vectors.front();
  // The header must be the first block, since the loop below starts at index 1 and takes each
  // later block as a counter. A header with a Counter field would mean the blocks are out of
  // place.
  ASSERT_TRUE(head.Has("InitialKeyId") && !head.Has("Counter")) << head.Where();
  const Bytes bdk = head.Bytes("Bdk");
  const std::string key_id = head.Get("InitialKeyId");

  // The standard initial key: the library's derivation data with the
  // standard length field 0x0080 where the library writes 0x0000.
  const Bytes id_ksn = test::FromHex(key_id + "00000000");
  // Four zero counter bytes pad the 8-byte ID to the 12-byte KSN layout that the derivation calls
  // read through a bare pointer.
  uint8_t data[16];
  ASSERT_TRUE(aes_dukpt::BuildDerivationData(aes_dukpt::kInitialKey, kUsageInitialKeyDerivation,
                                             kAesKey128, id_ksn.data(), 0, data));
  // Bytes 6 and 7 are the big-endian length field. Checking that they are zero first shows that
  // setting byte 7 alone gives 0x0080, which is 128 bits.
  EXPECT_EQ(Hex(Bytes(data + 6, data + 8)), "0000");
  data[7] = 0x80;
  Bytes initial_key(16, 0);
  ASSERT_TRUE(aes_dukpt::DeriveKey(bdk, kAesKey128, data, initial_key));
  EXPECT_EQ(head.Get("InitialKey"), Hex(initial_key));
  // The reference is held to the same published key here, so the later tests can use it where no
  // published value exists for the library's form.
  EXPECT_EQ(Hex(ref::AesInitialKey(bdk, id_ksn, 0x0080)), Hex(initial_key));

  // Each name is also the field name looked up in a vector block. The enumerator goes to the
  // library and the raw indicator to the reference, so a wrong mapping between them shows as a
  // mismatch.
  const struct {
    const char* name;
    AesKeyUsage usage;
    uint16_t indicator;
  } working_keys[] = {{"PinKey", kUsagePinEncryption, 0x1000},
                      {"MacKey", kUsageMacGeneration, 0x2000},
                      {"DataKey", kUsageDataEncrypt, 0x3000}};
  std::set<uint32_t> counters;
  int working_blocks = 0;
  for (std::size_t i = 1; i < vectors.size(); ++i) {
    const auto& v = vectors[i];
    SCOPED_TRACE(v.Where());
    const Bytes ksn = test::FromHex(key_id + v.Get("Counter"));
    // The 8-byte ID and 4-byte counter must make 12 bytes before the raw pointer is used, because
    // the calls taking it get no length.
    ASSERT_EQ(ksn.size(), 12u);
    const uint32_t counter = AesKsnCounter(ksn.data());
    counters.insert(counter);

    // The intermediate derivation key of the counter, as the request's trace
    // gives it.
    const AesDukptRequest request{
        DukptKeySource::kInitialKey,   kAesKey128,
        kUsagePinEncryption,           kAesKey128,
        AesDukptDerivation::kStandard, AesDukptCounters::kAnyNonZeroCounter};
    DukptKey pin_key;
    AesDukptTrace trace;
    ASSERT_EQ(DeriveAesDukptKey(request, initial_key, ksn, pin_key, &trace), DukptStatus::kOk);
    const auto intermediate = trace.derivation_key.bytes();
    EXPECT_EQ(v.Get("TransactionKey"), Hex(Bytes(intermediate.begin(), intermediate.end())));
    // Blocks without working keys end here, after their counter has been recorded and their
    // intermediate key compared.
    if (!v.Has("PinKey")) continue;
    ++working_blocks;
    for (const auto& w : working_keys) {
      SCOPED_TRACE(w.name);
      Bytes working(16, 0);
      // This entry point takes the counter apart from the KSN, so both are passed and must agree
      // for the published keys to match.
      ASSERT_TRUE(aes_dukpt::WorkingKeyFromInitialKey(initial_key.data(), kAesKey128, w.usage,
                                                      kAesKey128, ksn.data(), counter,
                                                      working.data()));
      EXPECT_EQ(v.Get(w.name), Hex(working));
      // The literal reference chain agrees with the published key too.
      EXPECT_EQ(v.Get(w.name), Hex(ref::AesWorkingKeyAt(initial_key, ksn, counter, w.indicator)));
    }
  }
  // Comparing whole sets fails on an extra counter as well as a lost one. A repeated counter
  // collapses in the set and would not show here.
  const std::set<uint32_t> expected = {1,       2,           3,           4,           5,
                                       6,       7,           8,           0x1FFFE,     0x20000,
                                       0x20001, 0xFFFE2000u, 0xFFFE4000u, 0xFFFE8000u, 0xFFFF0000u};
  EXPECT_EQ(counters, expected);
  // Counts the blocks that reached the working-key comparison. Without it, a block that lost its
  // PinKey field would take the early continue and still pass.
  EXPECT_EQ(working_blocks, 8);
}

// Here the library writes the standard length field itself, whereas the test above patches it into
// the derivation data by hand. Both must reach the same published key.
TEST(AesDukptStandard, StandardInitialKeyReproducesX924_3Vectors) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_FALSE(vectors.empty());
  const test::TestVector& head = vectors.front();
  const Bytes bdk = head.Bytes("Bdk");
  Bytes ksn = head.Bytes("InitialKeyId");
  ASSERT_EQ(ksn.size(), 8u);
  // Appends four zero counter bytes to the 8-byte ID.
  ksn.resize(12, 0);
  Bytes initial(16, 0);
  ASSERT_TRUE(
      aes_dukpt::DeriveStandardInitialKey(bdk.data(), kAesKey128, ksn.data(), initial.data()));
  EXPECT_EQ(head.Get("InitialKey"), Hex(initial));
  // The library's own initial key differs from it.
  Bytes library(16, 0);
  ASSERT_TRUE(aes_dukpt::DeriveInitialKey(bdk.data(), kAesKey128, ksn.data(), library.data()));
  EXPECT_NE(Hex(library), Hex(initial));
  Bytes out(16, 0);
  // One buffer serves for every pointer because the key type is the only thing under test: AES-256
  // is refused here.
  EXPECT_FALSE(aes_dukpt::DeriveStandardInitialKey(out.data(), kAesKey256, out.data(), out.data()));
}

// The 16 bytes read as version 01, block number 01, usage, algorithm and length of two bytes each,
// then eight bytes of KSN data. For the initial key those eight are the whole ID: 8001, 0002,
// 0000, then 1234567890123456.
TEST(AesDukptDerivationData, Layout) {
  const Bytes ksn = test::FromHex("1234567890123456 00000001");
  Bytes data(16, 0);
  ASSERT_TRUE(aes_dukpt::BuildDerivationData(aes_dukpt::kInitialKey, kUsageInitialKeyDerivation,
                                             kAesKey128, ksn.data(), 0, data.data()));
  EXPECT_EQ(
      "0101800100020000"
      "1234567890123456",
      Hex(data));
  // A derived key takes only the last four ID bytes, 90123456, followed by the counter. The KSN
  // ends in 00000001 but 80000001 appears, so the counter comes from the argument and not from the
  // KSN.
  ASSERT_TRUE(aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, kUsagePinEncryption,
                                             kAesKey128, ksn.data(), 0x80000001u, data.data()));
  EXPECT_EQ(
      "0101100000020080"
      "9012345680000001",
      Hex(data));

  struct Case {
    AesKeyUsage usage;
    AesKeyType type;
    const char* head;
  };
  // The length is in bits and follows the type: 0080 for 128, 00C0 for 192 and 0100 for 256. The
  // algorithm field tells apart types of equal length, such as 0001 and 0003 for the two 192-bit
  // ones.
  const Case cases[] = {
      {kUsageKeyEncryption, kAesKeyTdes2, "0101000200000080"},
      {kUsageMacGeneration, kAesKeyTdes3, "01012000000100C0"},
      {kUsageMacVerification, kAesKey192, "01012001000300C0"},
      {kUsageMacBoth, kAesKey256, "0101200200040100"},
      {kUsageDataEncrypt, kAesKey128, "0101300000020080"},
      {kUsageDataDecrypt, kAesKey128, "0101300100020080"},
      {kUsageDataBoth, kAesKey128, "0101300200020080"},
      {kUsageKeyDerivation, kAesKey128, "0101800000020080"},
  };
  for (const Case& c : cases) {
    // The block number stays 01 even for types that need two blocks; DeriveKey numbers the later
    // block.
    ASSERT_TRUE(aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, c.usage, c.type, ksn.data(),
                                               7, data.data()));
    EXPECT_EQ(std::string(c.head) + "9012345600000007", Hex(data));
  }

  // The filler would expose a partial write, so a refusal must come before the first byte is
  // stored.
  Bytes untouched(16, 0xEE);
  EXPECT_FALSE(aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, static_cast<AesKeyUsage>(10),
                                              kAesKey128, ksn.data(), 1, untouched.data()));
  EXPECT_FALSE(aes_dukpt::BuildDerivationData(aes_dukpt::kDerivedKey, kUsagePinEncryption,
                                              static_cast<AesKeyType>(5), ksn.data(), 1,
                                              untouched.data()));
  EXPECT_EQ(Bytes(16, 0xEE), untouched);
}

TEST(AesDukptDeriveKey, BlocksAndKeySizesFollowTheKeyType) {
  const Bytes data = test::FromHex("0101800000040100 9012345600000001");
  struct Case {
    AesKeyType type;
    std::size_t key_bytes;
    // Key bytes divided by 16 and rounded up: 24 bytes need two blocks, as 32 do.
    int blocks;
  };
  const Case cases[] = {{kAesKeyTdes2, 16, 1},
                        {kAesKeyTdes3, 24, 2},
                        {kAesKey128, 16, 1},
                        {kAesKey192, 24, 2},
                        {kAesKey256, 32, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const Bytes key = test::RandomBytes(c.key_bytes);
    Bytes out(32, 0);
    ASSERT_TRUE(aes_dukpt::DeriveKey(key, c.type, data.data(), out));
    Bytes expected;
    for (int block = 1; block <= c.blocks; ++block) {
      Bytes block_data = data;
      // Byte 1 is the block number. Each numbered copy is encrypted on its own under the same key
      // and the results are joined, without chaining between blocks.
      block_data[1] = static_cast<uint8_t>(block);
      const Bytes encrypted = ref::AesEcb(key, block_data);
      expected.insert(expected.end(), encrypted.begin(), encrypted.end());
    }
    // One-block types are padded with zeros, which proves that bytes 16 to 31 of the output stay
    // as they were. For 24-byte keys the second block is expected whole: 32 bytes are written, not
    // cut to 24, so callers must leave room for full blocks.
    expected.resize(32, 0);
    EXPECT_EQ(Hex(expected), Hex(out));

    // A key of the wrong size or a short output is refused, nothing written.
    Bytes untouched(32, 0xEE);
    // Eight more bytes turn a 16-byte key into 24 and a 24-byte key into 32, both valid AES sizes,
    // so those refusals rest on the mismatch with the type.
    EXPECT_FALSE(
        aes_dukpt::DeriveKey(test::RandomBytes(c.key_bytes + 8), c.type, data.data(), untouched));
    // One byte short of the full blocks, so 15 or 31. A 31-byte output is refused even for a
    // 24-byte key.
    EXPECT_FALSE(aes_dukpt::DeriveKey(key, c.type, data.data(),
                                      std::span<uint8_t>(untouched.data(), c.blocks * 16 - 1)));
    EXPECT_EQ(Bytes(32, 0xEE), untouched);
  }
}

struct WorkingCase {
  const char* name;
  uint32_t counter;
  AesKeyUsage usage;
  const char* indicator;
};

// The chain takes one step for each set counter bit, highest first, so the cases range from no
// step at 0, through one at 0x80000000 and ten at 0x0012A0F3, to 32 at 0xFFFFFFFF.
const WorkingCase kWorkingCases[] = {
    {"counter 0: no intermediate step", 0, kUsagePinEncryption, "1000"},
    {"counter 1", 1, kUsagePinEncryption, "1000"},
    {"counter 2", 2, kUsageDataBoth, "3002"},
    {"top bit only", 0x80000000u, kUsageMacBoth, "2002"},
    {"all 32 bits", 0xFFFFFFFFu, kUsageDataBoth, "3002"},
    {"mixed bits", 0x0012A0F3u, kUsageMacGeneration, "2000"},
    {"data encrypt", 0x10u, kUsageDataEncrypt, "3000"},
};

// The library's form: 0x0000 in the initial-key length field.
TEST(AesDukptLibraryForm, WorkingKeyEqualsIndependentComputation) {
  const Bytes bdk = test::FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1");
  // The random KSN usually has nonzero counter bytes, while the counter under test is always
  // passed separately.
  for (const Bytes& ksn : {test::FromHex("123456789012345600000000"), test::RandomBytes(12)}) {
    const Bytes library_initial = ref::AesInitialKey(bdk, ksn, 0x0000);
    const Bytes standard_initial = ref::AesInitialKey(bdk, ksn, 0x0080);
    Bytes initial(16);
    ASSERT_TRUE(aes_dukpt::DeriveInitialKey(bdk.data(), kAesKey128, ksn.data(), initial.data()));
    EXPECT_EQ(Hex(library_initial), Hex(initial));
    EXPECT_NE(Hex(standard_initial), Hex(initial));

    for (const WorkingCase& c : kWorkingCases) {
      SCOPED_TRACE(c.name);
      Bytes working(16, 0);
      // Goes from BDK to working key in one call, so the initial-key form is chosen inside it and
      // can be seen only through the result.
      ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKey(bdk.data(), kAesKey128, c.usage, kAesKey128,
                                                    ksn.data(), c.counter, working.data()));
      EXPECT_EQ(Hex(ref::AesWorkingKeyAt(library_initial, ksn, c.counter, Indicator(c.indicator))),
                Hex(working));
      // The control: the same chain started from the standard initial key must give another key,
      // so the one length byte carries through to every working key.
      EXPECT_NE(Hex(ref::AesWorkingKeyAt(standard_initial, ksn, c.counter, Indicator(c.indicator))),
                Hex(working));
    }
  }
}

TEST(AesDukptLibraryForm, TdesIpekMethod) {
  const Bytes bdk = test::RandomBytes(16);
  const Bytes ksn = test::RandomBytes(12);
  Bytes ipek(16);
  // The 16-byte TDES result is used below directly as the AES-128 initial key of the reference
  // chain.
  DeriveIpek(ksn.data(), bdk.data(), ipek.data());
  for (const WorkingCase& c : kWorkingCases) {
    SCOPED_TRACE(c.name);
    Bytes method_1(16), method_0(16), plain(16);
    ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKeyFrom(kTdesIpek, bdk.data(), kAesKey128, c.usage,
                                                      kAesKey128, ksn.data(), c.counter,
                                                      method_1.data()));
    EXPECT_EQ(Hex(ref::AesWorkingKeyAt(ipek, ksn, c.counter, Indicator(c.indicator))),
              Hex(method_1));
    // The AES DUKPT initial key is DeriveWorkingKey's (the exports map every
    // method but 1 to it; tests/transaction/pin_key_test.cpp).
    ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKeyFrom(kAesInitialKey, bdk.data(), kAesKey128,
                                                      c.usage, kAesKey128, ksn.data(), c.counter,
                                                      method_0.data()));
    ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKey(bdk.data(), kAesKey128, c.usage, kAesKey128,
                                                  ksn.data(), c.counter, plain.data()));
    EXPECT_EQ(Hex(plain), Hex(method_0));
    EXPECT_NE(Hex(method_1), Hex(method_0));
  }
  // KSN bytes 8-11 enter only through the counter argument.
  Bytes other = ksn;
  // Changes the first and last counter bytes while the counter argument stays 5, so equal results
  // show that neither the IPEK nor the chain reads those KSN bytes.
  other[8] ^= 0xFF;
  other[11] ^= 0x01;
  Bytes a(16), b(16);
  ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKeyFrom(
      kTdesIpek, bdk.data(), kAesKey128, kUsagePinEncryption, kAesKey128, ksn.data(), 5, a.data()));
  ASSERT_TRUE(AesDukptDeriver::DeriveWorkingKeyFrom(kTdesIpek, bdk.data(), kAesKey128,
                                                    kUsagePinEncryption, kAesKey128, other.data(),
                                                    5, b.data()));
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST(AesDukptRefusals, OnlyAes128TypesAndKnownUsages) {
  const Bytes bdk = test::RandomBytes(16);
  const Bytes ksn = test::RandomBytes(12);
  const AesKeyType types[] = {kAesKeyTdes2, kAesKeyTdes3, kAesKey128,
                              kAesKey192,   kAesKey256,   static_cast<AesKeyType>(7)};
  for (AesKeyType base : types) {
    for (AesKeyType working : types) {
      // Skips the one accepted pair. The other 35 of the 36 pairs must be refused under both
      // methods and by DeriveWorkingKey, even when only one of the two types is wrong.
      if (base == kAesKey128 && working == kAesKey128) continue;
      for (aes_dukpt::InitialKeyMethod method : {kAesInitialKey, kTdesIpek}) {
        Bytes out(16, 0xC3);
        EXPECT_FALSE(AesDukptDeriver::DeriveWorkingKeyFrom(method, bdk.data(), base, kUsageDataBoth,
                                                           working, ksn.data(), 3, out.data()));
        EXPECT_EQ(Bytes(16, 0xC3), out);
      }
      Bytes out(16, 0xC3);
      EXPECT_FALSE(AesDukptDeriver::DeriveWorkingKey(bdk.data(), base, kUsagePinEncryption, working,
                                                     ksn.data(), 3, out.data()));
      EXPECT_EQ(Bytes(16, 0xC3), out);
    }
  }
  // Both key types are acceptable here, which leaves the unknown usage as the sole ground for
  // refusal.
  Bytes out(16, 0xC3);
  EXPECT_FALSE(AesDukptDeriver::DeriveWorkingKey(
      bdk.data(), kAesKey128, static_cast<AesKeyUsage>(10), kAesKey128, ksn.data(), 3, out.data()));
  EXPECT_EQ(Bytes(16, 0xC3), out);
}

}  // namespace
}  // namespace decryptdll
