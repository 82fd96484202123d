#include "host_harness.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "support/openssl_reference.h"

namespace host_test {

bool Buffer::Untouched() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [this](uint8_t b) { return b == fill_; });
}

std::vector<uint8_t> OpenSslHmacSha256(const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& message) {
  return decryptdll::test::reference::HmacSha256(key, message);
}

std::vector<uint8_t> OpenSslBase64Decode(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  const int length =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) throw std::runtime_error("bad Base64");
  out.resize(static_cast<std::size_t>(length));
  // EVP_DecodeBlock keeps the bytes of the '=' padding; drop them.
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) out.pop_back();
  return out;
}

EVP_PKEY* GenerateRsaKey(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (key == nullptr) throw std::runtime_error("RSA key generation failed");
  return key;
}

std::vector<uint8_t> PackedKeyOf(const EVP_PKEY* key) {
  const struct {
    const char* name;
    int width;
  } fields[] = {{OSSL_PKEY_PARAM_RSA_N, 256},           {OSSL_PKEY_PARAM_RSA_D, 256},
                {OSSL_PKEY_PARAM_RSA_FACTOR1, 128},     {OSSL_PKEY_PARAM_RSA_FACTOR2, 128},
                {OSSL_PKEY_PARAM_RSA_EXPONENT1, 128},   {OSSL_PKEY_PARAM_RSA_EXPONENT2, 128},
                {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128}};
  std::vector<uint8_t> packed;
  for (const auto& field : fields) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, field.name, &number) != 1) {
      throw std::runtime_error("RSA key without its numbers");
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(field.width));
    const int written = BN_bn2binpad(number, bytes.data(), field.width);
    BN_clear_free(number);
    if (written != field.width) throw std::runtime_error("RSA number wider than its field");
    packed.insert(packed.end(), bytes.begin(), bytes.end());
  }
  return packed;
}

EVP_PKEY* GenerateEcKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("EC key generation failed");
  return key;
}

std::vector<uint8_t> SelfSignedCertificate(EVP_PKEY* key, const char* country,
                                           const char* organization, const char* unit,
                                           const char* common_name) {
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add = [name](const char* field, const char* value) {
    if (value != nullptr) {
      X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    }
  };
  add("C", country);
  add("O", organization);
  add("OU", unit);
  add("CN", common_name);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign failed");
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0) throw std::runtime_error("i2d_X509 failed");
  std::vector<uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

void WritePrivateKeyPem(EVP_PKEY* key, const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write key file");
  const int ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  if (ok != 1) throw std::runtime_error("PEM_write_PrivateKey failed");
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write file");
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TempDir::TempDir() {
  uint8_t tag[8];
  RAND_bytes(tag, sizeof(tag));
  path_ = std::filesystem::temp_directory_path() / ("decryptdll-host-" + ToHex(tag, sizeof(tag)));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace host_test
