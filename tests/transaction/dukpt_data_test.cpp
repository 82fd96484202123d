// DecryptDLL, EncryptDLL, Data_DecryptDLL, Data_EncryptDLL and
// CatchCurrentKey against known answers of ANSI X9.24-1 A.4 and against
// OpenSSL under keys derived by the independent reference.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "DecryptDLL.h"
#include "frame/module_lock.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "transaction/working_bdk.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;
using test::Slice;
namespace ref = test::reference;

const std::string kBdkText = "0123456789ABCDEFFEDCBA9876543210";
const Bytes kBdk = FromHex(kBdkText);
const Bytes kZeroIv(16, 0);

Bytes KsnWithCounter(Bytes ksn, uint32_t counter) {
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((counter >> 16) & 0x1F));
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
  return ksn;
}

const Bytes kExampleKsn = FromHex("FFFF9876543210E00000");

// A random 10-byte KSN whose counter has |bits| random one-bits (1-10).
Bytes RandomKsn(int bits) {
  Bytes ksn = RandomBytes(10);
  uint32_t counter = 0;
  while (std::popcount(counter) < bits) counter |= 1u << (RandomBytes(1)[0] % 21);
  return KsnWithCounter(ksn, counter);
}

// A 12-byte AES DUKPT KSN with a random initial key ID and counter.
Bytes RandomAesKsn() { return RandomBytes(12); }

// The forward-run data key of |ksn| as the reference computes it.
Bytes ForwardRunKey(const Bytes& bdk, const Bytes& ksn) {
  const Bytes last = KsnWithCounter(ksn, ref::LastForwardCounter(ref::TdesCounter(ksn)));
  return ref::DataKey(bdk, last);
}

// The working BDK as it stands, read under the module lock.
std::string WorkingBdkHex() {
  const ModuleLock lock;
  return Hex(WorkingBdk(lock).data(), 16);
}

// DecryptDLL and EncryptDLL keep the working BDK from call to call: each
// test starts from the module as loaded.
class TextBdkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }
};
using DecryptDLLTest = TextBdkTest;
using EncryptDLLTest = TextBdkTest;

// Counters of the forward run, including values a device never uses
// (more than ten one-bits) and the top of the range.
constexpr uint32_t kForwardCounters[] = {1,     2,     3,        0x3FF,    0x400,
                                         0x7FF, 0xFFF, 0x1FF800, 0x1FFFFF, 0x155555};

TEST_F(DecryptDLLTest, TripleDesMatchesOpenSslUnderTheForwardRunKey) {
  for (uint32_t counter : kForwardCounters) {
    SCOPED_TRACE(counter);
    const Bytes ksn = KsnWithCounter(kExampleKsn, counter);
    const Bytes iv = RandomBytes(8);
    Bytes data = RandomBytes(40);  // length 20 pads to 24; bytes 24-39 are beyond
    const Bytes original = data;
    ASSERT_EQ(DecryptDLL(1, kBdkText.c_str(), ksn.data(), 20, data.data(), iv.data()), 1);
    const Bytes key = ForwardRunKey(kBdk, ksn);
    EXPECT_EQ(Hex(Slice(data, 0, 24)), Hex(ref::TdesCbc(key, iv, Slice(original, 0, 24), false)));
    EXPECT_EQ(Hex(Slice(data, 24, 16)), Hex(Slice(original, 24, 16)));
    EXPECT_EQ(WorkingBdkHex(), kBdkText);
  }
}

TEST_F(DecryptDLLTest, AesMatchesOpenSslUnderTheForwardRunKey) {
  for (uint32_t counter : kForwardCounters) {
    SCOPED_TRACE(counter);
    const Bytes bdk = RandomBytes(16);
    const std::string bdk_text = Hex(bdk);
    const Bytes ksn = KsnWithCounter(RandomBytes(10), counter);
    const Bytes iv = RandomBytes(16);
    Bytes data = RandomBytes(48);  // length 17 pads to 32
    const Bytes original = data;
    ASSERT_EQ(DecryptDLL(2, bdk_text.c_str(), ksn.data(), 17, data.data(), iv.data()), 1);
    const Bytes key = ForwardRunKey(bdk, ksn);
    EXPECT_EQ(Hex(Slice(data, 0, 32)), Hex(ref::AesCbc(key, iv, Slice(original, 0, 32), false)));
    EXPECT_EQ(Hex(Slice(data, 32, 16)), Hex(Slice(original, 32, 16)));
  }
}

TEST_F(EncryptDLLTest, TripleDesMatchesOpenSslAndDecryptDLLInvertsIt) {
  for (uint32_t counter : kForwardCounters) {
    SCOPED_TRACE(counter);
    const Bytes ksn = KsnWithCounter(kExampleKsn, counter);
    const Bytes iv = RandomBytes(8);
    Bytes data = RandomBytes(32);  // length 9 pads to 16
    const Bytes original = data;
    ASSERT_EQ(EncryptDLL(1, kBdkText.c_str(), ksn.data(), 9, data.data(), iv.data()), 1);
    const Bytes key = ForwardRunKey(kBdk, ksn);
    EXPECT_EQ(Hex(Slice(data, 0, 16)), Hex(ref::TdesCbc(key, iv, Slice(original, 0, 16), true)));
    EXPECT_EQ(Hex(Slice(data, 16, 16)), Hex(Slice(original, 16, 16)));
    ASSERT_EQ(DecryptDLL(1, kBdkText.c_str(), ksn.data(), 9, data.data(), iv.data()), 1);
    EXPECT_EQ(Hex(data), Hex(original));
  }
}

TEST_F(EncryptDLLTest, AesAppendsATrailerBlockStartingWith0x10) {
  // Length 20 pads to 32; the buffer receives 32 + 16 bytes.
  for (uint32_t counter : {1u, 0x7FFu, 0x1FFFFFu}) {
    SCOPED_TRACE(counter);
    const Bytes ksn = KsnWithCounter(kExampleKsn, counter);
    const Bytes iv = RandomBytes(16);
    Bytes data = RandomBytes(64);
    const Bytes original = data;
    ASSERT_EQ(EncryptDLL(2, kBdkText.c_str(), ksn.data(), 20, data.data(), iv.data()), 1);
    const Bytes key = ForwardRunKey(kBdk, ksn);
    const Bytes clear = ref::AesCbc(key, iv, Slice(data, 0, 48), false);
    EXPECT_EQ(Hex(Slice(clear, 0, 32)), Hex(Slice(original, 0, 32)));
    EXPECT_EQ(Hex(Slice(clear, 32, 16)), "10000000000000000000000000000000");
    EXPECT_EQ(Hex(Slice(data, 48, 16)), Hex(Slice(original, 48, 16)));
    // DecryptDLL over the padded length restores the caller's bytes.
    ASSERT_EQ(DecryptDLL(2, kBdkText.c_str(), ksn.data(), 20, data.data(), iv.data()), 1);
    EXPECT_EQ(Hex(Slice(data, 0, 32)), Hex(Slice(original, 0, 32)));
  }
}

TEST_F(DecryptDLLTest, AgreesWithDataDecryptDLLMode1UnderAZeroIv) {
  for (int bits = 1; bits <= 10; ++bits) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = RandomKsn(bits);
    const Bytes cipher = RandomBytes(32);
    Bytes by_text = cipher;
    Bytes by_bytes = cipher;
    ASSERT_EQ(DecryptDLL(1, Hex(bdk).c_str(), ksn.data(), 32, by_text.data(), kZeroIv.data()), 1);
    ASSERT_EQ(Data_DecryptDLL(1, ksn.data(), bdk.data(), by_bytes.data(), 32), 1);
    EXPECT_EQ(Hex(by_text), Hex(by_bytes)) << Hex(ksn);
  }
}

TEST_F(DecryptDLLTest, BdkTextRules) {
  const Bytes ksn = KsnWithCounter(kExampleKsn, 5);
  const Bytes cipher = RandomBytes(16);
  auto decrypt_with = [&](const std::string& text) {
    Bytes data = cipher;
    EXPECT_EQ(DecryptDLL(1, text.c_str(), ksn.data(), 16, data.data(), kZeroIv.data()), 1);
    return data;
  };
  const Bytes expected = decrypt_with(kBdkText);

  // Lower-case digits decode as upper-case ones.
  std::string lower = kBdkText;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Hex(decrypt_with(lower)), Hex(expected));

  // Only the first 32 digits of a longer text are decoded.
  EXPECT_EQ(Hex(decrypt_with(kBdkText + "A5A5A5A5A5A5A5A5")), Hex(expected));
  EXPECT_EQ(WorkingBdkHex(), kBdkText);
  EXPECT_EQ(Hex(decrypt_with(kBdkText + "7")), Hex(expected));

  // A 20-digit text replaces the first 10 bytes; the last 6 stay from the
  // previous call and the key is derived from all 16.
  const std::string short_text = "00112233445566778899";
  const Bytes combined = FromHex("00112233445566778899" + kBdkText.substr(20));
  const Bytes got = decrypt_with(short_text);
  EXPECT_EQ(WorkingBdkHex(), Hex(combined));
  const Bytes key = ForwardRunKey(combined, ksn);
  EXPECT_EQ(Hex(got), Hex(ref::TdesCbc(key, kZeroIv, cipher, false)));
}

TEST_F(DecryptDLLTest, CipherTypeAndZeroCounterResults) {
  const Bytes zero_ksn = KsnWithCounter(kExampleKsn, 0);
  const Bytes ksn = KsnWithCounter(kExampleKsn, 1);
  const std::string other_text = "FFEEDDCCBBAA99887766554433221100";
  Bytes data = RandomBytes(32);
  const Bytes original = data;
  for (auto* call : {&DecryptDLL, &EncryptDLL}) {
    // Establish a known working BDK.
    Bytes scratch(48, 0);
    ASSERT_EQ(call(1, kBdkText.c_str(), ksn.data(), 8, scratch.data(), kZeroIv.data()), 1);
    for (int32_t type : {0, 3, -1, 256}) {
      EXPECT_EQ(call(type, other_text.c_str(), ksn.data(), 16, data.data(), kZeroIv.data()), 2);
      EXPECT_EQ(WorkingBdkHex(), kBdkText) << "type " << type;
    }
    // Counter 0: result 0, the data untouched, the working BDK replaced.
    for (int32_t type : {1, 2}) {
      EXPECT_EQ(call(type, other_text.c_str(), zero_ksn.data(), 16, data.data(), kZeroIv.data()),
                0);
      EXPECT_EQ(WorkingBdkHex(), other_text);
    }
    EXPECT_EQ(Hex(data), Hex(original));
  }
}

TEST_F(DecryptDLLTest, ZeroOrNegativeLengthProcessesNothing) {
  const Bytes ksn = KsnWithCounter(kExampleKsn, 1);
  for (int32_t length : {0, -1, -16, INT32_MIN}) {
    Bytes data = RandomBytes(32);
    const Bytes original = data;
    EXPECT_EQ(DecryptDLL(1, kBdkText.c_str(), ksn.data(), length, data.data(), kZeroIv.data()), 1);
    EXPECT_EQ(DecryptDLL(2, kBdkText.c_str(), ksn.data(), length, data.data(), kZeroIv.data()), 1);
    EXPECT_EQ(EncryptDLL(1, kBdkText.c_str(), ksn.data(), length, data.data(), kZeroIv.data()), 1);
    EXPECT_EQ(Hex(data), Hex(original)) << length;
  }
}

// Data_DecryptDLL modes: 1 Triple-DES key/Triple-DES, 2 Triple-DES key/AES,
// 3 AES DUKPT key/AES, 4 AES DUKPT key/Triple-DES.
TEST(DataDecryptDLL, AllModesMatchOpenSslUnderReferenceKeys) {
  for (int32_t mode = 1; mode <= 4; ++mode) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " trial " << trial);
      const Bytes bdk = RandomBytes(16);
      const bool aes_key = mode >= 3;
      const Bytes ksn = aes_key ? RandomAesKsn() : RandomKsn(1 + trial);
      const Bytes key =
          aes_key ? ref::AesWorkingKey(bdk, ksn, ref::kAesDataBothUsage) : ref::DataKey(bdk, ksn);
      Bytes data = RandomBytes(48);
      const Bytes original = data;
      ASSERT_EQ(Data_DecryptDLL(mode, ksn.data(), bdk.data(), data.data(), 48), 1);
      const Bytes expected = (mode == 1 || mode == 4) ? ref::TdesCbc(key, kZeroIv, original, false)
                                                      : ref::AesCbc(key, kZeroIv, original, false);
      EXPECT_EQ(Hex(data), Hex(expected));
    }
  }
}

TEST(DataDecryptDLL, PartialBlocksAreLeftAsTheyStand) {
  const Bytes bdk = RandomBytes(16);
  const Bytes ksn = RandomKsn(3);
  const Bytes key = ref::DataKey(bdk, ksn);
  // Triple-DES, length 20: two blocks decrypted, bytes 16-19 untouched.
  Bytes data = RandomBytes(20);
  const Bytes original = data;
  ASSERT_EQ(Data_DecryptDLL(1, ksn.data(), bdk.data(), data.data(), 20), 1);
  EXPECT_EQ(Hex(Slice(data, 0, 16)),
            Hex(ref::TdesCbc(key, kZeroIv, Slice(original, 0, 16), false)));
  EXPECT_EQ(Hex(Slice(data, 16, 4)), Hex(Slice(original, 16, 4)));
  // AES, length 20: not a multiple of 16, nothing decrypted.
  Bytes aes = original;
  ASSERT_EQ(Data_DecryptDLL(2, ksn.data(), bdk.data(), aes.data(), 20), 1);
  EXPECT_EQ(Hex(aes), Hex(original));
}

TEST(DataDecryptDLL, TripleDesChainsAcrossMoreThan65535Blocks) {
  // Longer than one 16-bit block count of the cipher engine.
  const uint32_t length = 8u * 65537u + 8u;
  const Bytes bdk = RandomBytes(16);
  const Bytes ksn = RandomKsn(6);
  const Bytes key = ref::DataKey(bdk, ksn);
  const Bytes original = RandomBytes(length);
  Bytes data = original;
  ASSERT_EQ(Data_EncryptDLL(1, ksn.data(), bdk.data(), data.data(), length), 1);
  EXPECT_TRUE(data == ref::TdesCbc(key, kZeroIv, original, true));
  ASSERT_EQ(Data_DecryptDLL(1, ksn.data(), bdk.data(), data.data(), length), 1);
  EXPECT_TRUE(data == original);
}

TEST(DataEncryptDLL, Mode1MatchesOpenSslAndLeavesThePartialBlock) {
  const Bytes bdk = RandomBytes(16);
  const Bytes ksn = RandomKsn(4);
  const Bytes key = ref::DataKey(bdk, ksn);
  Bytes data = RandomBytes(20);
  const Bytes original = data;
  ASSERT_EQ(Data_EncryptDLL(1, ksn.data(), bdk.data(), data.data(), 20), 1);
  EXPECT_EQ(Hex(Slice(data, 0, 16)), Hex(ref::TdesCbc(key, kZeroIv, Slice(original, 0, 16), true)));
  EXPECT_EQ(Hex(Slice(data, 16, 4)), Hex(Slice(original, 16, 4)));
  ASSERT_EQ(Data_DecryptDLL(1, ksn.data(), bdk.data(), data.data(), 20), 1);
  EXPECT_EQ(Hex(data), Hex(original));
}

TEST(DataEncryptDLL, OtherModesWritePaddedAesWithALengthTrailer) {
  struct Case {
    uint32_t length;
    uint32_t written;
    uint8_t trailer;
  };
  const Case cases[] = {{20, 48, 0x04}, {16, 32, 0x10}, {1, 32, 0x01}, {47, 64, 0x0F}};
  for (int32_t mode : {2, 3, 4, 0, 9}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " length " << c.length);
      const Bytes bdk = RandomBytes(16);
      const Bytes ksn = RandomKsn(2);
      const Bytes key = ref::DataKey(bdk, ksn);
      Bytes data = RandomBytes(c.written + 8);
      const Bytes original = data;
      ASSERT_EQ(Data_EncryptDLL(mode, ksn.data(), bdk.data(), data.data(), c.length), 1);
      const Bytes clear = ref::AesCbc(key, kZeroIv, Slice(data, 0, c.written), false);
      EXPECT_EQ(Hex(Slice(clear, 0, c.length)), Hex(Slice(original, 0, c.length)));
      Bytes expected_fill(c.written - 16 - c.length, 0);
      EXPECT_EQ(Hex(Slice(clear, c.length, expected_fill.size())), Hex(expected_fill));
      Bytes trailer(16, 0);
      trailer[0] = c.trailer;
      EXPECT_EQ(Hex(Slice(clear, c.written - 16, 16)), Hex(trailer));
      EXPECT_EQ(Hex(Slice(data, c.written, 8)), Hex(Slice(original, c.written, 8)));
      // Data_DecryptDLL mode 2 decrypts the whole padded output.
      if (mode == 2) {
        ASSERT_EQ(Data_DecryptDLL(2, ksn.data(), bdk.data(), data.data(), c.written), 1);
        EXPECT_EQ(Hex(Slice(data, 0, c.written)), Hex(clear));
      }
    }
  }
}

TEST(CatchCurrentKey, ReproducesAnsiX9241DataKeys) {
  for (const test::TestVector& v : test::LoadTestVectors("transaction/x9_24_1_data_keys.txt")) {
    Bytes key(16, 0xA5);
    ASSERT_EQ(CatchCurrentKey(0, v.Bytes("Ksn").data(), v.Bytes("Bdk").data(), key.data()), 1)
        << v.Where();
    EXPECT_EQ(Hex(key), v.Get("DataKey")) << v.Where();
  }
}

TEST(CatchCurrentKey, IsTheKeyDataDecryptDLLUses) {
  for (int bits = 1; bits <= 10; ++bits) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = RandomKsn(bits);
    Bytes key(16, 0);
    ASSERT_EQ(CatchCurrentKey(0xDEADBEEF, ksn.data(), bdk.data(), key.data()), 1);
    EXPECT_EQ(Hex(key), Hex(ref::DataKey(bdk, ksn)));
    const Bytes cipher = RandomBytes(32);
    Bytes tdes = cipher;
    Bytes aes = cipher;
    ASSERT_EQ(Data_DecryptDLL(1, ksn.data(), bdk.data(), tdes.data(), 32), 1);
    ASSERT_EQ(Data_DecryptDLL(2, ksn.data(), bdk.data(), aes.data(), 32), 1);
    EXPECT_EQ(Hex(tdes), Hex(ref::TdesCbc(key, kZeroIv, cipher, false)));
    EXPECT_EQ(Hex(aes), Hex(ref::AesCbc(key, kZeroIv, cipher, false)));
  }
}

}  // namespace
}  // namespace decryptdll
