#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <algorithm>

#include "DecryptDLL.h"
#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;

class RefreshToken : public ::testing::Test {
 protected:
  void SetUp() override {
    key_path_ = dir_.File("host.pem");
    test::WriteFile(key_path_, test::PrivatePem(test::Rsa2048()));
    certificate_ = test::SelfSignedCertificate(test::Rsa2048());
  }

  int32_t Sign(const std::string& path, const Bytes& value, Bytes& signature, uint32_t& length) {
    signature.assign(256, 0xA5);
    length = 0x12345678;
    return signDataToDeviceForRefreshToken(path.c_str(), value.data(), signature.data(), &length);
  }

  int32_t Verify(const Bytes& data, const Bytes& certificate, const Bytes& signature) {
    return verifyHostDataForRefreshToken(
        data.data(), static_cast<uint32_t>(data.size()), certificate.data(),
        static_cast<int32_t>(certificate.size()), signature.data());
  }

  test::TempDir dir_;
  std::string key_path_;
  Bytes certificate_;
};

TEST_F(RefreshToken, SignatureIsRsassaPssWithA32ByteSaltAndVerifies) {
  const Bytes value = test::RandomBytes(16);
  Bytes signature;
  uint32_t length = 0;
  ASSERT_EQ(Sign(key_path_, value, signature, length), 1);
  EXPECT_EQ(length, 256u);
  EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), value, signature, 32));
  EXPECT_FALSE(test::OpenSslVerifyPss(test::Rsa2048(), value, signature, 222));
  EXPECT_EQ(Verify(value, certificate_, signature), 1);
}

TEST_F(RefreshToken, KeyWithLeadingZeroCrtExponentSignsCorrectly) {
  EVP_PKEY* key = test::RsaWithShortCrtExponent();
  ASSERT_EQ(test::KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, 128)[0], 0);
  test::WriteFile(dir_.File("short.pem"), test::PrivatePem(key));
  const Bytes value = test::RandomBytes(16);
  Bytes signature;
  uint32_t length = 0;
  ASSERT_EQ(Sign(dir_.File("short.pem"), value, signature, length), 1);
  EXPECT_TRUE(test::OpenSslVerifyPss(key, value, signature, 32));
  EXPECT_EQ(Verify(value, test::SelfSignedCertificate(key), signature), 1);
}

TEST_F(RefreshToken, SigningRefusesUnusableKeysAndWritesNothing) {
  test::WriteFile(dir_.File("3072.pem"), test::PrivatePem(test::Rsa3072()));
  test::WriteFile(dir_.File("1024.pem"), test::PrivatePem(test::Rsa1024()));
  test::WriteFile(dir_.File("ec.pem"), test::PrivatePem(test::EcP256()));
  test::WriteFile(dir_.File("encrypted.pem"), test::EncryptedPrivatePem(test::Rsa2048(), "pw"));
  test::WriteFile(dir_.File("not.pem"), test::RandomBytes(300));
  const Bytes value = test::RandomBytes(16);
  for (const char* name :
       {"3072.pem", "1024.pem", "ec.pem", "encrypted.pem", "not.pem", "missing.pem"}) {
    Bytes signature;
    uint32_t length = 0;
    EXPECT_EQ(Sign(dir_.File(name), value, signature, length), 0) << name;
    EXPECT_EQ(signature, Bytes(256, 0xA5)) << name;
    EXPECT_EQ(length, 0x12345678u) << name;
  }
}

// OpenSSL's own RSASSA-PSS signatures verify whatever their salt length (the
// salt is read from the block), over data of any length, including none.
TEST_F(RefreshToken, AcceptsOpenSslSignaturesOfAnySaltLength) {
  for (int salt : {1, 20, 32, 222}) {
    for (std::size_t size : {0u, 16u, 5000u}) {
      const Bytes data = test::RandomBytes(size);
      const Bytes signature = test::OpenSslSignPss(test::Rsa2048(), data, salt);
      EXPECT_EQ(Verify(data, certificate_, signature), 1) << salt << " " << size;
    }
  }
}

// Wycheproof-style negatives: one changed byte anywhere breaks it.
TEST_F(RefreshToken, RejectsTamperedDataSignatureOrModulus) {
  const Bytes data = test::RandomBytes(48);
  const Bytes signature = test::OpenSslSignPss(test::Rsa2048(), data, 32);
  ASSERT_EQ(Verify(data, certificate_, signature), 1);

  for (std::size_t index : {std::size_t{0}, std::size_t{47}}) {
    Bytes tampered = data;
    tampered[index] ^= 0x01;
    EXPECT_EQ(Verify(tampered, certificate_, signature), 0) << "data byte " << index;
  }
  for (std::size_t index : {std::size_t{0}, std::size_t{128}, std::size_t{255}}) {
    Bytes tampered = signature;
    tampered[index] ^= 0x80;
    EXPECT_EQ(Verify(data, certificate_, tampered), 0) << "signature byte " << index;
  }
  const Bytes modulus = test::KeyNumber(test::Rsa2048(), OSSL_PKEY_PARAM_RSA_N, 256);
  const auto at =
      std::search(certificate_.begin(), certificate_.end(), modulus.begin(), modulus.end());
  ASSERT_NE(at, certificate_.end());
  for (std::size_t index : {std::size_t{1}, std::size_t{200}, std::size_t{255}}) {
    Bytes tampered = certificate_;
    tampered[static_cast<std::size_t>(at - certificate_.begin()) + index] ^= 0x01;
    EXPECT_EQ(Verify(data, tampered, signature), 0) << "modulus byte " << index;
  }
  EXPECT_EQ(Verify(data, certificate_, Bytes(256, 0xFF)), 0);
  EXPECT_EQ(Verify(data, certificate_, Bytes(256, 0x00)), 0);
  EXPECT_EQ(Verify(data, test::SelfSignedCertificate(test::OtherRsa2048()), signature), 0);
}

TEST_F(RefreshToken, RejectsCertificatesThatAreNot2048BitRsa) {
  const Bytes data = test::RandomBytes(16);
  const Bytes signature = test::OpenSslSignPss(test::Rsa2048(), data, 32);
  Bytes truncated = certificate_;
  truncated.resize(truncated.size() - 1);
  EXPECT_EQ(Verify(data, truncated, signature), 0);
  EXPECT_EQ(Verify(data, test::SelfSignedCertificate(test::EcP256()), signature), 0);
  // A 3072-bit key's own signature is 384 bytes and does not fit the 256-byte
  // interface; its certificate is refused outright.
  const Bytes big_signature = test::OpenSslSignPss(test::Rsa3072(), data, 32);
  EXPECT_EQ(Verify(data, test::SelfSignedCertificate(test::Rsa3072()), big_signature), 0);
  EXPECT_EQ(Verify(data, test::SelfSignedCertificate(test::Rsa1024()), signature), 0);
  EXPECT_EQ(
      verifyHostDataForRefreshToken(data.data(), 16, certificate_.data(), 0, signature.data()), 0);
}

}  // namespace
}  // namespace decryptdll
