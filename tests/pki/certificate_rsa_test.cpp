#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <tuple>

#include "DecryptDLL.h"
#include "pki/packed_rsa_key.h"
#include "pki/pki.h"
#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;

std::string DataFile(const std::string& name) {
  return std::string(DECRYPTDLL_TEST_DATA_DIR) + "/pki/" + name;
}

// The built-in certificate is the DER file the build was configured with.
TEST(DeviceCertificate, IsTheConfiguredDer) {
  const std::span<const uint8_t> der = DeviceCertificateDer();
  const Bytes configured = test::ReadFile(DECRYPTDLL_CONFIGURED_CERTIFICATE);
  ASSERT_FALSE(configured.empty());
  EXPECT_EQ(Bytes(der.begin(), der.end()), configured);
}

// The default certificate is that of the test key under tests/data: 2048
// bits, e = 65537.
TEST(DeviceCertificate, DefaultIsThatOfTheTestDeviceKey) {
  if (!DECRYPTDLL_CERTIFICATE_IS_DEFAULT) GTEST_SKIP() << "built with another certificate";
  const std::span<const uint8_t> der = DeviceCertificateDer();
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ASSERT_TRUE(certificate);
  EVP_PKEY* public_key = X509_get0_pubkey(certificate.get());
  ASSERT_NE(public_key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(public_key), 2048);
  EXPECT_EQ(test::KeyNumber(public_key, OSSL_PKEY_PARAM_RSA_E, 3), (Bytes{0x01, 0x00, 0x01}));
  EvpPkeyPtr device_key = test::LoadPemKey(DataFile("device_key.pem"));
  ASSERT_TRUE(device_key);
  EXPECT_EQ(EVP_PKEY_eq(device_key.get(), public_key), 1);
}

TEST(RsaPssEncrypt, SignsWithA32ByteSaltAndClearsTheUpperHalf) {
  const Bytes packed = test::PackedKeyOf(test::Rsa2048());
  for (std::size_t length : {1u, 16u, 1000u}) {
    const Bytes data = test::RandomBytes(length);
    Bytes out(512, 0xA5);
    ASSERT_EQ(RSA_PSS_Encrypt(packed.data(), 1152, data.data(), static_cast<int32_t>(length),
                              out.data(), 512),
              1)
        << length;
    const Bytes signature(out.begin(), out.begin() + 256);
    EXPECT_TRUE(test::OpenSslVerifyPss(test::Rsa2048(), data, signature, 32)) << length;
    EXPECT_FALSE(test::OpenSslVerifyPss(test::Rsa2048(), data, signature, 222)) << length;
    EXPECT_EQ(Bytes(out.begin() + 256, out.end()), Bytes(256, 0)) << length;
  }
}

TEST(RsaPssEncrypt, SignsWithTheDeviceKey) {
  EvpPkeyPtr device_key = test::LoadPemKey(DataFile("device_key.pem"));
  ASSERT_TRUE(device_key);
  const Bytes packed = test::PackedKeyOf(device_key.get());
  const Bytes data = test::RandomBytes(64);
  Bytes out(512, 0);
  ASSERT_EQ(RSA_PSS_Encrypt(packed.data(), 1152, data.data(), 64, out.data(), 512), 1);
  EXPECT_TRUE(
      test::OpenSslVerifyPss(device_key.get(), data, Bytes(out.begin(), out.begin() + 256), 32));
}

// Lengths that say the caller gave less than the 1152-byte key or the
// 512-byte output are refused, as are non-positive data lengths; the key is
// good, so each refusal is the length's.
TEST(RsaPssEncrypt, RefusesShortLengthsWithoutTouchingOut) {
  const Bytes packed = test::PackedKeyOf(test::Rsa2048());
  const Bytes data = test::RandomBytes(16);
  const struct {
    int32_t packed_len, data_len, out_len;
  } cases[] = {{0, 16, 512}, {1152, 0, 512},  {1152, -5, 512}, {1152, 16, 0},   {-1, 16, 512},
               {1, 16, 512}, {1151, 16, 512}, {1152, 16, 1},   {1152, 16, 511}, {1152, 16, 256}};
  for (const auto& c : cases) {
    Bytes out(512, 0xA5);
    EXPECT_EQ(RSA_PSS_Encrypt(packed.data(), c.packed_len, data.data(), c.data_len, out.data(),
                              c.out_len),
              0);
    EXPECT_EQ(out, Bytes(512, 0xA5));
  }
  Bytes out(512, 0xA5);
  EXPECT_EQ(RSA_PSS_Encrypt(packed.data(), 1152, data.data(), 16, out.data(), 512), 1);
}

TEST(RsaPssEncrypt, RefusesAKeyThatIsNot2048Bits) {
  // A 1024-bit key right-aligned in the packed fields: OpenSSL's result is
  // 128 bytes, not 256.
  Bytes packed(1152, 0);
  const auto place = [&](std::size_t offset, std::size_t width, const char* name) {
    const Bytes number = test::KeyNumber(test::Rsa1024(), name, width / 2);
    std::copy(number.begin(), number.end(), packed.begin() + offset + width / 2);
  };
  place(0, 256, OSSL_PKEY_PARAM_RSA_N);
  place(256, 256, OSSL_PKEY_PARAM_RSA_D);
  place(512, 128, OSSL_PKEY_PARAM_RSA_FACTOR1);
  place(640, 128, OSSL_PKEY_PARAM_RSA_FACTOR2);
  place(768, 128, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  place(896, 128, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  place(1024, 128, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  const Bytes data = test::RandomBytes(16);
  Bytes out(512, 0xA5);
  EXPECT_EQ(RSA_PSS_Encrypt(packed.data(), 1152, data.data(), 16, out.data(), 512), 0);
  EXPECT_EQ(out, Bytes(512, 0));
  Bytes in(256, 0);
  in[255] = 3;
  Bytes plain(256, 0xA5);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, in.data(), 256, plain.data(), 256), 0);
}

// RSA_PSS_Decrypt is RSADP: x^e mod n formed by OpenSSL comes back as x,
// leading zero bytes included.
TEST(RsaPssDecrypt, RecoversTheBlockAsBigEndianBytes) {
  const Bytes packed = test::PackedKeyOf(test::Rsa2048());
  for (std::size_t zeros : {0u, 1u, 3u, 255u}) {
    Bytes x = test::RandomBytes(256);
    for (std::size_t i = 0; i < zeros; ++i) x[i] = 0;
    x[zeros] = static_cast<uint8_t>((x[zeros] & 0x7F) | 0x01);
    const Bytes c = test::OpenSslRawPublic(test::Rsa2048(), x);
    Bytes out(256, 0xA5);
    ASSERT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, c.data(), 256, out.data(), 256), 1) << zeros;
    EXPECT_EQ(test::Hex(out), test::Hex(x)) << zeros;
  }
}

TEST(RsaPssDecrypt, RefusesBadLengthsAndBlocksNotBelowTheModulus) {
  const Bytes packed = test::PackedKeyOf(test::Rsa2048());
  const Bytes c(256, 0xFF);
  Bytes out(256, 0xA5);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, c.data(), 256, out.data(), 256), 0);
  const Bytes modulus(packed.begin(), packed.begin() + 256);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, modulus.data(), 256, out.data(), 256), 0);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 0, modulus.data(), 256, out.data(), 256), 0);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, modulus.data(), 0, out.data(), 256), 0);
  EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), 1152, modulus.data(), 256, out.data(), -1), 0);
  // Lengths that say the caller gave less than the key, other than the
  // 256-byte block, or less than the 256-byte output are refused, for a block
  // that would otherwise decrypt.
  const Bytes good = test::OpenSslRawPublic(test::Rsa2048(), Bytes(256, 0x01));
  for (const auto& [key_len, in_len, out_len] : {std::tuple{1151, 256, 256},
                                                 {1152, 1, 256},
                                                 {1152, 255, 256},
                                                 {1152, 257, 256},
                                                 {1152, 256, 255},
                                                 {1, 256, 256}}) {
    EXPECT_EQ(RSA_PSS_Decrypt(packed.data(), key_len, good.data(), in_len, out.data(), out_len), 0)
        << key_len << " " << in_len << " " << out_len;
  }
  EXPECT_EQ(out, Bytes(256, 0xA5));
  ASSERT_EQ(RSA_PSS_Decrypt(packed.data(), 1153, good.data(), 256, out.data(), 256), 1);
}

// The public exponent comes from the certificate: a certificate that does not
// decode or has no RSA key gives no key; another RSA certificate lends only
// its exponent.
TEST(BuildRsaFromPackedKey, TakesOnlyThePublicExponentOfAnRsaCertificate) {
  const Bytes packed = test::PackedKeyOf(test::Rsa2048());
  const PackedRsaKey key(packed.data());
  const Bytes ec_certificate = test::SelfSignedCertificate(test::EcP256());
  const Bytes other_rsa = test::SelfSignedCertificate(test::OtherRsa2048());
  Bytes truncated = other_rsa;
  truncated.resize(truncated.size() / 2);

  EXPECT_FALSE(BuildRsaFromPackedKey(key, ec_certificate));
  EXPECT_FALSE(BuildRsaFromPackedKey(key, truncated));
  EXPECT_FALSE(BuildRsaFromPackedKey(key, Bytes{}));

  EvpPkeyPtr built = BuildRsaFromPackedKey(key, other_rsa);
  ASSERT_TRUE(built);
  EXPECT_EQ(EVP_PKEY_eq(built.get(), test::Rsa2048()), 1);

  const Bytes data = test::RandomBytes(20);
  Bytes out(512, 0xA5);
  EXPECT_FALSE(RsaPssSignPacked(key, ec_certificate, data, std::span<uint8_t, 512>(out)));
  EXPECT_EQ(out, Bytes(512, 0xA5));
  ASSERT_TRUE(RsaPssSignPacked(key, other_rsa, data, std::span<uint8_t, 512>(out)));
  EXPECT_TRUE(
      test::OpenSslVerifyPss(test::Rsa2048(), data, Bytes(out.begin(), out.begin() + 256), 32));
}

}  // namespace
}  // namespace decryptdll
