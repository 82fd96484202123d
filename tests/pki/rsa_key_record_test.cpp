#include "pki/rsa_key_record.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;

RsaKeyRecord RecordOf(const Bytes& bytes) {
  RsaKeyRecord record;
  std::copy(bytes.begin(), bytes.end(), record.Bytes().begin());
  return record;
}

// A random 256-byte number below any 2048-bit modulus, its |leading_zeros|
// high bytes 0.
Bytes BelowModulus(std::size_t leading_zeros) {
  Bytes x = test::RandomBytes(256);
  for (std::size_t i = 0; i < leading_zeros; ++i) x[i] = 0;
  x[leading_zeros] &= 0x7F;
  return x;
}

TEST(RsaKeyRecord, FieldsSitAtTheirOffsets) {
  const Bytes bytes = test::KeyRecordOf(test::Rsa2048(), 2048);
  const RsaKeyRecord record = RecordOf(bytes);
  EXPECT_EQ(RsaKeyRecord::kSize, 1410u);
  EXPECT_EQ(record.Bits(), 2048);
  EXPECT_EQ(record.Modulus().data() - record.Bytes().data(), 2);
  EXPECT_EQ(record.PublicExponent().data() - record.Bytes().data(), 258);
  EXPECT_EQ(record.PrivateExponent().data() - record.Bytes().data(), 514);
  EXPECT_EQ(record.PrimeP().data() - record.Bytes().data(), 770);
  EXPECT_EQ(record.PrimeQ().data() - record.Bytes().data(), 898);
  EXPECT_EQ(record.ExponentP().data() - record.Bytes().data(), 1026);
  EXPECT_EQ(record.ExponentQ().data() - record.Bytes().data(), 1154);
  EXPECT_EQ(record.Coefficient().data() - record.Bytes().data(), 1282);
  EXPECT_EQ(Bytes(record.Coefficient().begin(), record.Coefficient().end()),
            test::KeyNumber(test::Rsa2048(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128));
}

// RSADP inverts OpenSSL's public operation, for random inputs, including
// ones with leading zero bytes (the output keeps them).
TEST(RsaPrivateBlock, InvertsTheOpenSslPublicOperation) {
  const RsaKeyRecord record = RecordOf(test::KeyRecordOf(test::Rsa2048(), 2048));
  for (std::size_t zeros : {0u, 1u, 5u, 200u}) {
    const Bytes x = BelowModulus(zeros);
    const Bytes c = test::OpenSslRawPublic(test::Rsa2048(), x);
    Bytes m(256, 0xEE);
    uint32_t m_len = 0;
    ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, c.data(), 256, record), kRsaOk) << zeros;
    EXPECT_EQ(m_len, 256u);
    EXPECT_EQ(test::Hex(m), test::Hex(x)) << zeros;
  }
}

TEST(RsaPrivateBlock, TakesShortInputsAsBigEndianNumbers) {
  const RsaKeyRecord record = RecordOf(test::KeyRecordOf(test::Rsa2048(), 2048));
  Bytes x(256, 0);
  x[255] = 0x02;
  const Bytes c = test::OpenSslRawPublic(test::Rsa2048(), x);
  Bytes m(256);
  uint32_t m_len = 0;
  ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, c.data(), 256, record), kRsaOk);
  EXPECT_EQ(m, x);
  // A one-byte input 1 is the number 1, and 1^d = 1.
  const uint8_t one = 1;
  ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, &one, 1, record), kRsaOk);
  Bytes expected_one(256, 0);
  expected_one[255] = 1;
  EXPECT_EQ(m, expected_one);
}

TEST(RsaPrivateBlock, RefusesInputsNotBelowTheModulus) {
  const Bytes bytes = test::KeyRecordOf(test::Rsa2048(), 2048);
  const RsaKeyRecord record = RecordOf(bytes);
  const Bytes modulus(bytes.begin() + 2, bytes.begin() + 258);
  Bytes above = modulus;
  above[255] ^= 0x01;  // n is odd: n - 1 < n, n + 1 > n
  const Bytes all_ff(256, 0xFF);
  Bytes m(256, 0xEE);
  uint32_t m_len = 7;
  EXPECT_EQ(RsaPrivateBlock(m.data(), &m_len, modulus.data(), 256, record), kRsaDataTooLarge);
  EXPECT_EQ(RsaPrivateBlock(m.data(), &m_len, all_ff.data(), 256, record), kRsaDataTooLarge);
  EXPECT_EQ(m, Bytes(256, 0xEE));
  EXPECT_EQ(m_len, 7u);
  // n - 1 is below the modulus.
  EXPECT_EQ(RsaPrivateBlock(m.data(), &m_len, above.data(), 256, record), kRsaOk);
}

TEST(RsaPrivateBlock, WritesTheRecordsStatedSize) {
  // A 1024-bit key stated as 1024 bits gives 128 bytes.
  const RsaKeyRecord small = RecordOf(test::KeyRecordOf(test::Rsa1024(), 1024));
  Bytes x = test::RandomBytes(128);
  x[0] &= 0x3F;
  const Bytes c = test::OpenSslRawPublic(test::Rsa1024(), x);
  Bytes m(256, 0xEE);
  uint32_t m_len = 0;
  ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, c.data(), 128, small), kRsaOk);
  EXPECT_EQ(m_len, 128u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 128), x);
  EXPECT_EQ(Bytes(m.begin() + 128, m.end()), Bytes(128, 0xEE));

  // The same key stated as 2048 bits: 256 bytes, zero-filled on the left.
  const RsaKeyRecord stated_large = RecordOf(test::KeyRecordOf(test::Rsa1024(), 2048));
  ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, c.data(), 128, stated_large), kRsaOk);
  EXPECT_EQ(m_len, 256u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 128), Bytes(128, 0));
  EXPECT_EQ(Bytes(m.begin() + 128, m.end()), x);
}

// Any stated bit count from 2041 to 2048 gives 256 bytes, so a 2048-bit
// modulus stated with fewer bits still fits and is used as it is.
TEST(RsaPrivateBlock, StatedBitCountSetsOnlyTheOutputLength) {
  const Bytes x = BelowModulus(0);
  const Bytes c = test::OpenSslRawPublic(test::Rsa2048(), x);
  for (uint16_t bits : {2041, 2047}) {
    const RsaKeyRecord record = RecordOf(test::KeyRecordOf(test::Rsa2048(), bits));
    Bytes m(256, 0xEE);
    uint32_t m_len = 0;
    ASSERT_EQ(RsaPrivateBlock(m.data(), &m_len, c.data(), 256, record), kRsaOk) << bits;
    EXPECT_EQ(m_len, 256u) << bits;
    EXPECT_EQ(test::Hex(m), test::Hex(x)) << bits;
  }
}

TEST(RsaPrivateBlock, RefusesRecordsThatAreNoKey) {
  const Bytes good = test::KeyRecordOf(test::Rsa2048(), 2048);
  Bytes x(256, 0);
  x[255] = 9;
  struct Case {
    const char* name;
    std::size_t offset;  // byte changed, or SIZE_MAX for the bit count
    uint8_t value;
    uint16_t bits;
    int status;
  };
  const Case cases[] = {
      {"bit count zero", SIZE_MAX, 0, 0, kRsaBadModulusLength},
      {"bit count above 2048", SIZE_MAX, 0, 2056, kRsaBadModulusLength},
      {"modulus longer than stated", SIZE_MAX, 0, 2040, kRsaBadModulusLength},
      {"public exponent not the key's", 257 + 256, 0x02, 2048, kRsaBadKey},
      {"even public exponent", 257 + 256, 0x00, 2048, kRsaBadKey},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    if (c.offset != SIZE_MAX) {
      bytes[c.offset] ^= c.value == 0 ? bytes[c.offset] : c.value;
    }
    bytes[0] = static_cast<uint8_t>(c.bits);
    bytes[1] = static_cast<uint8_t>(c.bits >> 8);
    const RsaKeyRecord record = RecordOf(bytes);
    Bytes m(256, 0xEE);
    uint32_t m_len = 3;
    EXPECT_EQ(RsaPrivateBlock(m.data(), &m_len, x.data(), 256, record), c.status) << c.name;
    EXPECT_EQ(m, Bytes(256, 0xEE)) << c.name;
    EXPECT_EQ(m_len, 3u) << c.name;
  }
  const RsaKeyRecord record = RecordOf(good);
  Bytes long_input(257, 0);
  Bytes m(256);
  uint32_t m_len = 0;
  EXPECT_EQ(RsaPrivateBlock(m.data(), &m_len, long_input.data(), 257, record), kRsaBadLength);
}

TEST(ReadKeyRecordFile, ReadsExactlyTheFirst1410Bytes) {
  test::TempDir dir;
  const Bytes bytes = test::KeyRecordOf(test::Rsa2048(), 2048);
  Bytes longer = bytes;
  longer.insert(longer.end(), 50, 0xAB);
  test::WriteFile(dir.File("exact.key"), bytes);
  test::WriteFile(dir.File("long.key"), longer);
  test::WriteFile(dir.File("short.key"), Bytes(bytes.begin(), bytes.end() - 1));

  RsaKeyRecord record;
  ASSERT_TRUE(ReadKeyRecordFile(record, dir.File("exact.key").c_str()));
  EXPECT_EQ(Bytes(record.Bytes().begin(), record.Bytes().end()), bytes);
  RsaKeyRecord from_long;
  ASSERT_TRUE(ReadKeyRecordFile(from_long, dir.File("long.key").c_str()));
  EXPECT_EQ(Bytes(from_long.Bytes().begin(), from_long.Bytes().end()), bytes);
  RsaKeyRecord other;
  EXPECT_FALSE(ReadKeyRecordFile(other, dir.File("short.key").c_str()));
  EXPECT_FALSE(ReadKeyRecordFile(other, dir.File("missing.key").c_str()));
}

TEST(KeyRecordFromPem, FillsEveryFieldAndStates2048Bits) {
  test::TempDir dir;
  test::WriteFile(dir.File("key.pem"), test::PrivatePem(test::Rsa2048()));
  RsaKeyRecord record;
  ASSERT_TRUE(KeyRecordFromPem(record, dir.File("key.pem").c_str()));
  EXPECT_EQ(Bytes(record.Bytes().begin(), record.Bytes().end()),
            test::KeyRecordOf(test::Rsa2048(), 2048));
}

TEST(KeyRecordFromPem, RefusesWhatIsNoUsable2048BitRsaKey) {
  test::TempDir dir;
  test::WriteFile(dir.File("3072.pem"), test::PrivatePem(test::Rsa3072()));
  test::WriteFile(dir.File("1024.pem"), test::PrivatePem(test::Rsa1024()));
  test::WriteFile(dir.File("ec.pem"), test::PrivatePem(test::EcP256()));
  test::WriteFile(dir.File("encrypted.pem"), test::EncryptedPrivatePem(test::Rsa2048(), "secret"));
  test::WriteFile(dir.File("garbage.pem"), Bytes(100, 'A'));
  for (const char* name :
       {"3072.pem", "1024.pem", "ec.pem", "encrypted.pem", "garbage.pem", "missing.pem"}) {
    RsaKeyRecord record;
    EXPECT_FALSE(KeyRecordFromPem(record, dir.File(name).c_str())) << name;
  }
}

}  // namespace
}  // namespace decryptdll
