#include "pki_test_keys.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <stdexcept>

namespace decryptdll::test {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

EVP_PKEY* Generated(const char* type, size_t bits) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits);
  Require(key != nullptr, "key generation");
  return key;
}

BignumPtr Number(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  Require(EVP_PKEY_get_bn_param(key, name, &raw) == 1, name);
  return BignumPtr(raw);
}

EVP_PKEY* FromNumbers(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p,
                      const BIGNUM* q, const BIGNUM* dp, const BIGNUM* dq, const BIGNUM* qinv) {
  ParamBuilderPtr builder(OSSL_PARAM_BLD_new());
  Require(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv),
          "params");
  ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  Require(ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0 &&
              EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) > 0,
          "fromdata");
  // Let OpenSSL confirm the numbers form one key.
  EvpPkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  Require(EVP_PKEY_check(check.get()) == 1, "key check");
  return key;
}

EVP_PKEY* MakeShortCrtKey() {
  EVP_PKEY* base = Rsa2048();
  BignumPtr p = Number(base, OSSL_PKEY_PARAM_RSA_FACTOR1);
  BignumPtr q = Number(base, OSSL_PKEY_PARAM_RSA_FACTOR2);
  BignumPtr n = Number(base, OSSL_PKEY_PARAM_RSA_N);
  BN_CTX* bn = BN_CTX_new();
  BignumPtr p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new()), e(BN_new());
  BN_sub_word(p1.get(), 1);
  BN_sub_word(q1.get(), 1);
  BN_mul(phi.get(), p1.get(), q1.get(), bn);
  BignumPtr dp(BN_new()), dq(BN_new()), d(BN_new()), qinv(BN_new());
  bool found = false;
  for (BN_ULONG candidate = 65537; candidate < 65537 + 2 * 200000; candidate += 2) {
    BN_set_word(e.get(), candidate);
    if (BN_mod_inverse(d.get(), e.get(), phi.get(), bn) == nullptr) continue;
    BN_mod(dp.get(), d.get(), p1.get(), bn);
    if (BN_num_bits(dp.get()) <= 1016) {
      found = true;
      break;
    }
  }
  Require(found, "short CRT exponent");
  BN_mod(dq.get(), d.get(), q1.get(), bn);
  BN_mod_inverse(qinv.get(), q.get(), p.get(), bn);
  BN_CTX_free(bn);
  return FromNumbers(n.get(), e.get(), d.get(), p.get(), q.get(), dp.get(), dq.get(), qinv.get());
}

Bytes PemOf(const EVP_PKEY* key, const EVP_CIPHER* cipher, const std::string& passphrase) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Require(
      PEM_write_bio_PrivateKey(
          bio.get(), key, cipher,
          cipher != nullptr ? reinterpret_cast<const unsigned char*>(passphrase.data()) : nullptr,
          static_cast<int>(passphrase.size()), nullptr, nullptr) == 1,
      "PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return Bytes(data, data + length);
}

void Place(Bytes& out, std::size_t offset, const Bytes& field) {
  std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

TempDir::TempDir() {
  // A random name that does not exist yet (create_directory is false for an
  // existing one), the same on every platform.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("decryptdll-pki-" + Hex(RandomBytes(8)));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  Require(false, "temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  Require(file.good(), "write file");
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

EVP_PKEY* Rsa2048() {
  static EVP_PKEY* key = Generated("RSA", 2048);
  return key;
}
EVP_PKEY* OtherRsa2048() {
  static EVP_PKEY* key = Generated("RSA", 2048);
  return key;
}
EVP_PKEY* Rsa3072() {
  static EVP_PKEY* key = Generated("RSA", 3072);
  return key;
}
EVP_PKEY* Rsa1024() {
  static EVP_PKEY* key = Generated("RSA", 1024);
  return key;
}
EVP_PKEY* EcP256() {
  static EVP_PKEY* key = [] {
    EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    Require(generated != nullptr, "EC key generation");
    return generated;
  }();
  return key;
}
EVP_PKEY* RsaWithShortCrtExponent() {
  static EVP_PKEY* key = MakeShortCrtKey();
  return key;
}

EvpPkeyPtr LoadPemKey(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  Require(bio != nullptr, "open PEM");
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Bytes KeyNumber(const EVP_PKEY* key, const char* name, std::size_t width) {
  BignumPtr number = Number(key, name);
  Bytes out(width);
  Require(
      BN_bn2binpad(number.get(), out.data(), static_cast<int>(width)) == static_cast<int>(width),
      "number width");
  return out;
}

Bytes PrivatePem(const EVP_PKEY* key) { return PemOf(key, nullptr, ""); }

Bytes EncryptedPrivatePem(const EVP_PKEY* key, const std::string& passphrase) {
  return PemOf(key, EVP_aes_128_cbc(), passphrase);
}

Bytes KeyRecordOf(const EVP_PKEY* key, uint16_t bits) {
  Bytes record(1410, 0);
  record[0] = static_cast<uint8_t>(bits & 0xFF);
  record[1] = static_cast<uint8_t>(bits >> 8);
  Place(record, 2, KeyNumber(key, OSSL_PKEY_PARAM_RSA_N, 256));
  Place(record, 258, KeyNumber(key, OSSL_PKEY_PARAM_RSA_E, 256));
  Place(record, 514, KeyNumber(key, OSSL_PKEY_PARAM_RSA_D, 256));
  Place(record, 770, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1, 128));
  Place(record, 898, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2, 128));
  Place(record, 1026, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, 128));
  Place(record, 1154, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, 128));
  Place(record, 1282, KeyNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128));
  return record;
}

Bytes PackedKeyOf(const EVP_PKEY* key) {
  Bytes packed(1152, 0);
  Place(packed, 0, KeyNumber(key, OSSL_PKEY_PARAM_RSA_N, 256));
  Place(packed, 256, KeyNumber(key, OSSL_PKEY_PARAM_RSA_D, 256));
  Place(packed, 512, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1, 128));
  Place(packed, 640, KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2, 128));
  Place(packed, 768, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, 128));
  Place(packed, 896, KeyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, 128));
  Place(packed, 1024, KeyNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128));
  return packed;
}

Bytes SelfSignedCertificate(EVP_PKEY* key, const SubjectEntries& subject) {
  X509Ptr certificate(X509_new());
  Require(certificate != nullptr, "X509_new");
  X509_set_version(certificate.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  for (const auto& [nid, value] : subject) {
    Require(X509_NAME_add_entry_by_NID(name, nid, V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "subject entry");
  }
  X509_set_issuer_name(certificate.get(), name);
  Require(X509_set_pubkey(certificate.get(), key) == 1, "pubkey");
  Require(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "X509_sign");
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  Require(length > 0, "i2d_X509");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

Bytes SelfSignedCertificate(EVP_PKEY* key) {
  return SelfSignedCertificate(key, {{NID_countryName, "US"}, {NID_commonName, "Test Host"}});
}

namespace {

void PssContext(EVP_MD_CTX* md, EVP_PKEY* key, int salt_length, bool sign) {
  EVP_PKEY_CTX* ctx = nullptr;
  const int init = sign ? EVP_DigestSignInit(md, &ctx, EVP_sha256(), nullptr, key)
                        : EVP_DigestVerifyInit(md, &ctx, EVP_sha256(), nullptr, key);
  Require(init == 1, "digest init");
  Require(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt_length) == 1,
          "PSS parameters");
}

}  // namespace

bool OpenSslVerifyPss(EVP_PKEY* key, const Bytes& message, const Bytes& signature,
                      int salt_length) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  PssContext(md, key, salt_length, false);
  const int ok =
      EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size());
  EVP_MD_CTX_free(md);
  return ok == 1;
}

Bytes OpenSslSignPss(EVP_PKEY* key, const Bytes& message, int salt_length) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  PssContext(md, key, salt_length, true);
  std::size_t length = 0;
  Require(EVP_DigestSign(md, nullptr, &length, message.data(), message.size()) == 1, "size");
  Bytes signature(length);
  Require(EVP_DigestSign(md, signature.data(), &length, message.data(), message.size()) == 1,
          "PSS sign");
  EVP_MD_CTX_free(md);
  signature.resize(length);
  return signature;
}

bool OpenSslVerifyPkcs1(EVP_PKEY* key, const Bytes& message, const Bytes& signature) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* ctx = nullptr;
  Require(EVP_DigestVerifyInit(md, &ctx, EVP_sha256(), nullptr, key) == 1, "verify init");
  Require(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1, "padding");
  const int ok =
      EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size());
  EVP_MD_CTX_free(md);
  return ok == 1;
}

Bytes OpenSslRawPublic(EVP_PKEY* key, const Bytes& x) {
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  Require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1,
          "encrypt init");
  std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  Bytes out(length);
  Require(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, x.data(), x.size()) == 1, "encrypt");
  out.resize(length);
  return out;
}

Bytes OpenSslSha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  Require(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1,
          "digest");
  return digest;
}

}  // namespace decryptdll::test
