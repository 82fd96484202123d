// Keys, certificates, files and OpenSSL-side checks for the public-key
// service tests. Everything here is made by OpenSSL itself, independently of
// the library's code.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/openssl_deleters.h"
#include "support/test_util.h"

namespace decryptdll::test {

// A fresh directory, removed with its contents at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Keys generated once per test run (e = 65537 for RSA).
EVP_PKEY* Rsa2048();
EVP_PKEY* OtherRsa2048();
EVP_PKEY* Rsa3072();
EVP_PKEY* Rsa1024();
EVP_PKEY* EcP256();
// A 2048-bit key whose d mod (p - 1) has leading zero bytes in its 128-byte
// field (found by trying public exponents for one pair of primes).
EVP_PKEY* RsaWithShortCrtExponent();

EvpPkeyPtr LoadPemKey(const std::string& path);

// An RSA number of |key| (OSSL_PKEY_PARAM_RSA_*) big-endian in |width| bytes.
Bytes KeyNumber(const EVP_PKEY* key, const char* name, std::size_t width);

// Unencrypted PKCS #8 PEM of the private key; PEM encrypted with |passphrase|.
Bytes PrivatePem(const EVP_PKEY* key);
Bytes EncryptedPrivatePem(const EVP_PKEY* key, const std::string& passphrase);

// The 1410-byte key record and the 1152-byte packed key, laid out field by
// field from the key's numbers.
Bytes KeyRecordOf(const EVP_PKEY* key, uint16_t bits);
Bytes PackedKeyOf(const EVP_PKEY* key);

// A self-signed DER certificate of |key| with the subject entries (NID, value)
// in the given order, stored as UTF8String.
using SubjectEntries = std::vector<std::pair<int, std::string>>;
Bytes SelfSignedCertificate(EVP_PKEY* key, const SubjectEntries& subject);
Bytes SelfSignedCertificate(EVP_PKEY* key);

// OpenSSL's own verifications: RSASSA-PSS with SHA-256 and MGF1-SHA-256 and
// the given salt length, and RSASSA-PKCS1-v1_5 with SHA-256.
bool OpenSslVerifyPss(EVP_PKEY* key, const Bytes& message, const Bytes& signature, int salt_length);
bool OpenSslVerifyPkcs1(EVP_PKEY* key, const Bytes& message, const Bytes& signature);
// OpenSSL's RSASSA-PSS signature (SHA-256) with the given salt length.
Bytes OpenSslSignPss(EVP_PKEY* key, const Bytes& message, int salt_length);
// x^e mod n by OpenSSL (no padding), |x| as long as the modulus.
Bytes OpenSslRawPublic(EVP_PKEY* key, const Bytes& x);
Bytes OpenSslSha256(const Bytes& data);

}  // namespace decryptdll::test
