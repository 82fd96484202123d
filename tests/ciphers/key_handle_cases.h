// The key handles the block-mode, CMAC, ISO/IEC 9797-1 and check-value tests
// run on (AES of each key size on each engine, Triple-DES of two and three
// keys, single DES), and the OpenSSL EVP references they are checked
// against: the cipher of the same function and key, and EVP_MAC CMAC.
#pragma once

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ciphers/aes_key.h"
#include "ciphers/tdes_key.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll::test {

struct KeyHandleCase {
  std::string name;
  bool aes;
  std::size_t key_size;
  AesImplementation implementation = AesImplementation::kAuto;

  std::size_t block_size() const { return aes ? 16 : 8; }
};

// Every handle kind; the AES cases run once per engine.
inline std::vector<KeyHandleCase> AllKeyHandleCases() {
  std::vector<KeyHandleCase> cases;
  for (std::size_t size : {16u, 24u, 32u}) {
    const std::string bits = std::to_string(8 * size);
    cases.push_back({"Aes" + bits + "Portable", true, size, AesImplementation::kPortable});
    cases.push_back({"Aes" + bits + "AesNi", true, size, AesImplementation::kAesNi});
  }
  cases.push_back({"TdesTwoKey", false, 16});
  cases.push_back({"TdesThreeKey", false, 24});
  cases.push_back({"Des", false, 8});
  return cases;
}

// The cases without single DES, for CMAC (SP 800-38B names AES and TDEA).
inline std::vector<KeyHandleCase> CmacKeyHandleCases() {
  std::vector<KeyHandleCase> cases = AllKeyHandleCases();
  cases.pop_back();
  return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<KeyHandleCase>& info) {
  return info.param.name;
}

// A fixture over the cases that skips the AES-NI ones on a processor
// without it.
class KeyHandleTest : public ::testing::TestWithParam<KeyHandleCase> {
 protected:
  void SetUp() override {
    if (GetParam().aes && GetParam().implementation == AesImplementation::kAesNi &&
        !AesCipher::CpuHasAesNi()) {
      GTEST_SKIP() << "the processor has no AES-NI";
    }
  }
};

// Calls |f| with a handle of |c|'s kind keyed with |key|.
template <typename F>
void WithKeyHandle(const KeyHandleCase& c, const Bytes& key, F&& f) {
  ASSERT_EQ(c.key_size, key.size());
  if (c.aes) {
    AesKey handle(c.implementation);
    ASSERT_TRUE(handle.SetKey(key));
    ASSERT_EQ(c.implementation == AesImplementation::kAesNi, handle.UsesAesNi());
    f(handle);
  } else {
    TdesKey handle;
    ASSERT_TRUE(handle.SetKey(key));
    f(handle);
  }
}

// Calls |f| with two handles of |c|'s kind, keyed with |key| and |other|.
template <typename F>
void WithKeyHandlePair(const KeyHandleCase& c, const Bytes& key, const Bytes& other, F&& f) {
  ASSERT_EQ(c.key_size, key.size());
  ASSERT_EQ(c.key_size, other.size());
  if (c.aes) {
    AesKey first(c.implementation), second(c.implementation);
    ASSERT_TRUE(first.SetKey(key));
    ASSERT_TRUE(second.SetKey(other));
    f(first, second);
  } else {
    TdesKey first, second;
    ASSERT_TRUE(first.SetKey(key));
    ASSERT_TRUE(second.SetKey(other));
    f(first, second);
  }
}

// The OpenSSL cipher computing the same function in |mode| ("ECB", "CBC",
// "CFB", "OFB"; CFB is full-block for each), and its key: single DES runs
// as three-key Triple-DES with K1 = K2 = K3, in the default provider.
inline std::string OpensslCipherName(const KeyHandleCase& c, const std::string& mode) {
  if (c.aes) return "AES-" + std::to_string(8 * c.key_size) + "-" + mode;
  return (c.key_size == 16 ? "DES-EDE-" : "DES-EDE3-") + mode;
}

inline Bytes OpensslCipherKey(const KeyHandleCase& c, const Bytes& key) {
  if (c.aes || c.key_size != 8) return key;
  Bytes triple;
  for (int i = 0; i < 3; ++i) triple.insert(triple.end(), key.begin(), key.end());
  return triple;
}

// OpenSSL's cipher of |c| in |mode| over whole blocks.
inline Bytes OpensslCrypt(const KeyHandleCase& c, const std::string& mode, const Bytes& key,
                          const Bytes& iv, const Bytes& data, bool encrypt) {
  return reference::Cipher(OpensslCipherName(c, mode), OpensslCipherKey(c, key),
                           mode == "ECB" ? Bytes{} : iv, data, encrypt);
}

// The full-length CMAC of |message| by OpenSSL's EVP_MAC "CMAC" over the CBC
// cipher of |c|.
inline Bytes OpensslCmac(const KeyHandleCase& c, const Bytes& key, const Bytes& message) {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr),
                                                        &EVP_MAC_free);
  if (!mac) {
    ADD_FAILURE() << "OpenSSL has no CMAC";
    return {};
  }
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()),
                                                                &EVP_MAC_CTX_free);
  std::string cipher = OpensslCipherName(c, "CBC");
  const Bytes cipher_key = OpensslCipherKey(c, key);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher.data(), 0),
      OSSL_PARAM_construct_end()};
  Bytes tag(c.block_size());
  std::size_t length = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), cipher_key.data(), cipher_key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1 || length != tag.size()) {
    ADD_FAILURE() << "OpenSSL CMAC over " << cipher << " failed";
    return {};
  }
  return tag;
}

}  // namespace decryptdll::test
