// Bad input for the public-key exports: missing, empty, foreign and
// wrong-size key files, undecodable and non-RSA certificates, non-positive
// lengths and undersized capacities. Keys and certificates are made with
// OpenSSL in a temporary directory.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

class HostilePki : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rsa2048_ = new KeyPtr(GenerateRsaKey(2048), &EVP_PKEY_free);
    rsa1024_ = new KeyPtr(GenerateRsaKey(1024), &EVP_PKEY_free);
    rsa3072_ = new KeyPtr(GenerateRsaKey(3072), &EVP_PKEY_free);
    ec_ = new KeyPtr(GenerateEcKey(), &EVP_PKEY_free);
  }
  static void TearDownTestSuite() {
    delete rsa2048_;
    delete rsa1024_;
    delete rsa3072_;
    delete ec_;
  }

  static KeyPtr* rsa2048_;
  static KeyPtr* rsa1024_;
  static KeyPtr* rsa3072_;
  static KeyPtr* ec_;
  TempDir dir_;
  MessageLog log_;
};

KeyPtr* HostilePki::rsa2048_ = nullptr;
KeyPtr* HostilePki::rsa1024_ = nullptr;
KeyPtr* HostilePki::rsa3072_ = nullptr;
KeyPtr* HostilePki::ec_ = nullptr;

TEST_F(HostilePki, RsaPssRefusesLengthsAndKeyFiles) {
  Buffer message(256, 0x42);
  WriteFile(dir_ / "short.key", std::vector<uint8_t>(1409, 0x11));
  WriteFile(dir_ / "empty.key", {});
  const std::filesystem::path missing = dir_ / "missing.key";
  for (int32_t length : {-1, 257, INT_MIN, INT_MAX}) {
    Buffer signature(256);
    Text path((dir_ / "short.key").string());
    EXPECT_EQ(RSA_PSS(signature.data(), message.data(), length, path.c_str()), 0) << length;
    EXPECT_TRUE(signature.Untouched());
  }
  for (const std::filesystem::path& p :
       {dir_ / "short.key", dir_ / "empty.key", missing, dir_.path()}) {
    SCOPED_TRACE(p.string());
    Buffer signature(256);
    Text path(p.string());
    EXPECT_EQ(RSA_PSS(signature.data(), message.data(), 32, path.c_str()), 0);
    EXPECT_TRUE(signature.Untouched());
  }
  Text empty_path("");
  Buffer signature(256);
  EXPECT_EQ(RSA_PSS(signature.data(), message.data(), 32, empty_path.c_str()), 0);
  EXPECT_TRUE(signature.Untouched());
  EXPECT_EQ(log_.messages().size(), 0u);
}

TEST_F(HostilePki, RefreshTokenSigningRefusesForeignKeys) {
  WritePrivateKeyPem(rsa1024_->get(), dir_ / "rsa1024.pem");
  WritePrivateKeyPem(rsa3072_->get(), dir_ / "rsa3072.pem");
  WritePrivateKeyPem(ec_->get(), dir_ / "ec.pem");
  WritePrivateKeyPem(rsa2048_->get(), dir_ / "rsa2048.pem");
  std::vector<uint8_t> truncated = ReadFile(dir_ / "rsa2048.pem");
  truncated.resize(truncated.size() / 2);
  WriteFile(dir_ / "truncated.pem", truncated);
  WriteFile(dir_ / "garbage.pem", std::vector<uint8_t>(700, 0x2D));
  Buffer value(16, 0x77);
  for (const char* name :
       {"rsa1024.pem", "rsa3072.pem", "ec.pem", "truncated.pem", "garbage.pem", "missing.pem"}) {
    SCOPED_TRACE(name);
    Text path((dir_ / name).string());
    Buffer signature(256);
    uint32_t length = 0xDEADBEEF;
    EXPECT_EQ(
        signDataToDeviceForRefreshToken(path.c_str(), value.data(), signature.data(), &length), 0);
    EXPECT_TRUE(signature.Untouched());
    EXPECT_EQ(length, 0xDEADBEEFu);
  }
  // The 2048-bit key signs, and the signature verifies with its certificate.
  Text path((dir_ / "rsa2048.pem").string());
  Buffer signature(256);
  uint32_t length = 0;
  ASSERT_EQ(signDataToDeviceForRefreshToken(path.c_str(), value.data(), signature.data(), &length),
            1);
  EXPECT_EQ(length, 256u);
  std::vector<uint8_t> cert = SelfSignedCertificate(rsa2048_->get(), "US", "O", "U", "CN");
  Buffer exact_cert(cert.size());
  std::memcpy(exact_cert.data(), cert.data(), cert.size());
  EXPECT_EQ(verifyHostDataForRefreshToken(value.data(), 16, exact_cert.data(),
                                          static_cast<int32_t>(cert.size()), signature.data()),
            1);
}

TEST_F(HostilePki, RefreshTokenVerificationRefusesBadCertificates) {
  Buffer data(16, 0x77);
  Text path((dir_ / "rsa2048.pem").string());
  WritePrivateKeyPem(rsa2048_->get(), dir_ / "rsa2048.pem");
  Buffer signature(256);
  uint32_t length = 0;
  ASSERT_EQ(signDataToDeviceForRefreshToken(path.c_str(), data.data(), signature.data(), &length),
            1);
  const std::vector<uint8_t> good = SelfSignedCertificate(rsa2048_->get(), "US", "O", "U", "CN");
  struct Case {
    const char* name;
    std::vector<uint8_t> cert;
    int32_t length;  // -1000: the certificate's size
  };
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const Case cases[] = {
      {"1024-bit key", SelfSignedCertificate(rsa1024_->get(), "US", "O", "U", "CN"), -1000},
      {"3072-bit key", SelfSignedCertificate(rsa3072_->get(), "US", "O", "U", "CN"), -1000},
      {"EC key", SelfSignedCertificate(ec_->get(), "US", "O", "U", "CN"), -1000},
      {"truncated", truncated, -1000},
      {"length 0", good, 0},
      {"length -1", good, -1},
      {"length INT_MIN", good, INT_MIN},
      {"length short by one", good, static_cast<int32_t>(good.size()) - 1},
      {"zero bytes", std::vector<uint8_t>(good.size(), 0), -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer cert(c.cert.size());
    std::memcpy(cert.data(), c.cert.data(), c.cert.size());
    const int32_t n = c.length == -1000 ? static_cast<int32_t>(c.cert.size()) : c.length;
    EXPECT_EQ(verifyHostDataForRefreshToken(data.data(), 16, cert.data(), n, signature.data()), 0);
  }
  Buffer cert(good.size());
  std::memcpy(cert.data(), good.data(), good.size());
  Buffer all_ff(256, 0xFF);
  EXPECT_EQ(verifyHostDataForRefreshToken(data.data(), 16, cert.data(),
                                          static_cast<int32_t>(good.size()), all_ff.data()),
            0);
  EXPECT_EQ(verifyHostDataForRefreshToken(data.data(), 15, cert.data(),
                                          static_cast<int32_t>(good.size()), signature.data()),
            0);
  Buffer none(1);
  EXPECT_EQ(verifyHostDataForRefreshToken(none.data(), 0, cert.data(),
                                          static_cast<int32_t>(good.size()), signature.data()),
            0);
}

TEST_F(HostilePki, SubjectNameBufferRules) {
  const std::vector<uint8_t> der =
      SelfSignedCertificate(rsa2048_->get(), "US", "Acme", "Readers", "Host 1");
  const std::string expected = "C=US, O=Acme, OU=Readers, CN=Host 1";
  Buffer cert(der.size());
  std::memcpy(cert.data(), der.data(), der.size());
  const int32_t n = static_cast<int32_t>(der.size());
  {
    int32_t capacity = 64;
    EXPECT_EQ(getX509CertificationSubjectName(cert.data(), n, nullptr, &capacity), 0);
    EXPECT_EQ(capacity, 64);
    Buffer out(64);
    EXPECT_EQ(getX509CertificationSubjectName(cert.data(), n, out.chars(), nullptr), 0);
    EXPECT_TRUE(out.Untouched());
  }
  for (int32_t capacity : {0, -1, INT_MIN}) {
    Buffer out(1);
    int32_t io = capacity;
    EXPECT_EQ(getX509CertificationSubjectName(cert.data(), n, out.chars(), &io), 0);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(io, capacity);
  }
  for (int32_t length : {0, -1, INT_MIN, n / 2}) {
    Buffer out(64);
    int32_t io = 64;
    EXPECT_EQ(getX509CertificationSubjectName(cert.data(), length, out.chars(), &io), 0);
    EXPECT_EQ(io, 64);
  }
  {
    // Capacity equal to the text length: no room for the NUL.
    const int32_t size = static_cast<int32_t>(expected.size());
    Buffer out(static_cast<std::size_t>(size));
    int32_t io = size;
    EXPECT_EQ(getX509CertificationSubjectName(cert.data(), n, out.chars(), &io), 0);
    EXPECT_EQ(io, size);
    Buffer fits(static_cast<std::size_t>(size) + 1);
    io = size + 1;
    ASSERT_EQ(getX509CertificationSubjectName(cert.data(), n, fits.chars(), &io), 1);
    EXPECT_EQ(io, size);
    EXPECT_EQ(std::string(fits.chars()), expected);
  }
}

TEST_F(HostilePki, PackedKeyExportsRefuseNonPositiveLengths) {
  Buffer key(1152, 0x01), data(64, 0x02), in(256, 0x03);
  struct Case {
    int32_t key_len, data_len, out_len;
  };
  const Case cases[] = {{0, 64, 512},
                        {-1, 64, 512},
                        {1152, 0, 512},
                        {1152, -1, 512},
                        {1152, 64, 0},
                        {1152, 64, -1},
                        {INT_MIN, INT_MIN, INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key_len) + " " + std::to_string(c.data_len) + " " +
                 std::to_string(c.out_len));
    Buffer out(512), out256(256);
    EXPECT_EQ(
        RSA_PSS_Encrypt(key.data(), c.key_len, data.data(), c.data_len, out.data(), c.out_len), 0);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(
        RSA_PSS_Decrypt(key.data(), c.key_len, in.data(), c.data_len, out256.data(), c.out_len), 0);
    EXPECT_TRUE(out256.Untouched());
  }
}

// The packed-key exports take a length beside each fixed-size buffer. A
// length under the 1152-byte key or the output (512 bytes to sign, 256 to
// decrypt), or an input length other than the 256-byte block, is refused with
// nothing written. Each buffer is a heap block of exactly the length passed,
// so reading or writing past it would be an AddressSanitizer finding.
TEST_F(HostilePki, PackedKeyExportsRefuseLengthsShortOfTheirBuffers) {
  const std::vector<uint8_t> packed = PackedKeyOf(rsa2048_->get());
  const auto key_of = [&](std::size_t size) {
    Buffer key(size);
    std::copy_n(packed.begin(), std::min(size, packed.size()), key.data());
    return key;
  };
  Buffer data(64, 0x42);

  // Lengths of exactly the documented sizes: both calls succeed.
  Buffer key = key_of(1152), signature(512);
  ASSERT_EQ(RSA_PSS_Encrypt(key.data(), 1152, data.data(), 64, signature.data(), 512), 1);
  EXPECT_TRUE(std::all_of(signature.bytes().begin() + 256, signature.bytes().end(),
                          [](uint8_t b) { return b == 0; }));
  Buffer block(256), plain(256);
  std::copy_n(signature.bytes().begin(), 256, block.data());
  ASSERT_EQ(RSA_PSS_Decrypt(key.data(), 1152, block.data(), 256, plain.data(), 256), 1);
  EXPECT_FALSE(plain.Untouched());

  struct Case {
    const char* name;
    int32_t key_len, in_len, out_len;
  };
  const Case sign_cases[] = {{"key 1151", 1151, 64, 512},
                             {"key 1", 1, 64, 512},
                             {"output 511", 1152, 64, 511},
                             {"output 256", 1152, 64, 256},
                             {"output 1", 1152, 64, 1}};
  for (const Case& c : sign_cases) {
    SCOPED_TRACE(c.name);
    Buffer short_key = key_of(static_cast<std::size_t>(c.key_len));
    Buffer out(static_cast<std::size_t>(c.out_len));
    EXPECT_EQ(
        RSA_PSS_Encrypt(short_key.data(), c.key_len, data.data(), c.in_len, out.data(), c.out_len),
        0);
    EXPECT_TRUE(out.Untouched());
  }
  const Case decrypt_cases[] = {{"key 1151", 1151, 256, 256},  {"key 1", 1, 256, 256},
                                {"block 255", 1152, 255, 256}, {"block 1", 1152, 1, 256},
                                {"block 257", 1152, 257, 256}, {"output 255", 1152, 256, 255},
                                {"output 1", 1152, 256, 1}};
  for (const Case& c : decrypt_cases) {
    SCOPED_TRACE(c.name);
    Buffer short_key = key_of(static_cast<std::size_t>(c.key_len));
    Buffer in(static_cast<std::size_t>(c.in_len));
    std::copy_n(block.bytes().begin(), std::min<std::size_t>(in.size(), 256), in.data());
    Buffer out(static_cast<std::size_t>(c.out_len));
    EXPECT_EQ(
        RSA_PSS_Decrypt(short_key.data(), c.key_len, in.data(), c.in_len, out.data(), c.out_len),
        0);
    EXPECT_TRUE(out.Untouched());
  }
}

TEST_F(HostilePki, FirmwareSigningFailures) {
  WriteFile(dir_ / "firmware.bin", std::vector<uint8_t>(1000, 0x5A));
  WritePrivateKeyPem(rsa2048_->get(), dir_ / "rsa2048.pem");
  WritePrivateKeyPem(ec_->get(), dir_ / "ec.pem");
  WriteFile(dir_ / "garbage.pem", std::vector<uint8_t>(300, 'A'));
  struct Case {
    const char* name;
    std::filesystem::path firmware, key, signature;
    uint8_t result;
    const char* last_message;  // null: any
  };
  const std::filesystem::path sig = dir_ / "out.sig";
  const Case cases[] = {
      {"missing firmware", dir_ / "none.bin", dir_ / "rsa2048.pem", sig, 0, nullptr},
      {"missing key", dir_ / "firmware.bin", dir_ / "none.pem", sig, 0xFF,
       "EVP_PKEY_CTX_new error\n"},
      {"garbage key", dir_ / "firmware.bin", dir_ / "garbage.pem", sig, 0xFF,
       "EVP_PKEY_CTX_new error\n"},
      {"EC key", dir_ / "firmware.bin", dir_ / "ec.pem", sig, 0xFF,
       "EVP_PKEY_CTX_set_rsa_padding error\n"},
      {"signature in a missing directory", dir_ / "firmware.bin", dir_ / "rsa2048.pem",
       dir_ / "no" / "such" / "out.sig", 0xFF, nullptr},
      {"firmware is a directory", dir_.path(), dir_ / "rsa2048.pem", sig, 0xFF, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    Text firmware(c.firmware.string()), key(c.key.string()), signature(c.signature.string());
    const uint8_t result = Sign_FirmwareCode(firmware.c_str(), key.c_str(), signature.c_str());
    if (c.firmware == dir_.path()) {
      EXPECT_NE(result, 1);  // 0 or 0xFF: either way nothing is signed
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_FALSE(std::filesystem::exists(c.signature));
    ASSERT_GE(log_.messages().size(), 1u);
    if (c.last_message != nullptr) {
      EXPECT_EQ(log_.messages().back().text, c.last_message);
    }
  }
}

}  // namespace
}  // namespace host_test
