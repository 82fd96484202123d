// Shared helpers of the host-side tests: a recording message handler, caller
// buffers of exactly the documented size with canary contents, and a few
// OpenSSL reference operations. Only the public header and OpenSSL are used,
// as a payment host would.
#ifndef DECRYPTDLL_TESTS_HOST_HOST_HARNESS_H
#define DECRYPTDLL_TESTS_HOST_HOST_HARNESS_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace host_test {

// Records every operator message and answers OK.
using MessageLog = decryptdll::test::MessageRecorder;

// A caller buffer of exactly |size| bytes on the heap (so AddressSanitizer
// sees any access past it), filled with a canary pattern.
class Buffer {
 public:
  explicit Buffer(std::size_t size, uint8_t fill = 0xA5) : bytes_(size, fill), fill_(fill) {}
  uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  char* chars() { return reinterpret_cast<char*>(data()); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  bool Untouched() const;
  void Refill() { bytes_.assign(bytes_.size(), fill_); }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t fill_;
};

// A NUL-terminated copy of |text| in a heap block of exactly its size.
class Text {
 public:
  explicit Text(std::string_view text) : chars_(text.begin(), text.end()) {
    chars_.push_back('\0');
  }
  const char* c_str() const { return chars_.data(); }
  char* data() { return chars_.data(); }
  int32_t length() const { return static_cast<int32_t>(chars_.size() - 1); }

 private:
  std::vector<char> chars_;
};

// Hex and OpenSSL cipher helpers shared with the area tests.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  return decryptdll::test::FromHex(std::string(hex));
}
inline std::string ToHex(const uint8_t* bytes, std::size_t length) {
  return decryptdll::test::Hex(bytes, length);
}
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return decryptdll::test::Hex(bytes); }
// One run of an OpenSSL cipher without padding.
inline std::vector<uint8_t> OpenSslCipher(const char* name, bool encrypt,
                                          const std::vector<uint8_t>& key,
                                          const std::vector<uint8_t>& iv,
                                          const std::vector<uint8_t>& input) {
  return decryptdll::test::reference::Cipher(name, key, iv, input, encrypt);
}

// OpenSSL reference operations.
std::vector<uint8_t> OpenSslHmacSha256(const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& message);
std::vector<uint8_t> OpenSslBase64Decode(std::string_view text);

// Key material made with OpenSSL.
EVP_PKEY* GenerateRsaKey(int bits);
EVP_PKEY* GenerateEcKey();
// A self-signed DER certificate of |key| with the given subject attributes.
std::vector<uint8_t> SelfSignedCertificate(EVP_PKEY* key, const char* country,
                                           const char* organization, const char* unit,
                                           const char* common_name);
void WritePrivateKeyPem(EVP_PKEY* key, const std::filesystem::path& path);
// The 1152-byte packed private key of a 2048-bit RSA key (n, d, p, q,
// d mod (p - 1), d mod (q - 1), q^-1 mod p, big-endian in 256, 256 and five
// times 128 bytes).
std::vector<uint8_t> PackedKeyOf(const EVP_PKEY* key);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// A fresh directory under the system temporary directory, removed on exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// ANSI X9.24-1 test data.
inline constexpr const char* kTestBdk = "0123456789ABCDEFFEDCBA9876543210";
inline constexpr const char* kTestKsn = "FFFF9876543210E00001";

}  // namespace host_test

#endif  // DECRYPTDLL_TESTS_HOST_HOST_HARNESS_H
