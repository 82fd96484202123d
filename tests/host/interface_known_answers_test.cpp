// Known answers of the decryptdll_ interface, called as a host calls it:
// through the bound exports, so that the same cases run against
// libDecryptDLL.so and against DecryptDLL.dll under Wine. The answers are
// the published vectors under tests/data/ (ISO/IEC 9797-1, NIST SP 800-38B,
// RFC 4231, ANSI X9.24-1 and X9.24-3, X9.143 check values).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bound_exports.h"
#include "host_harness.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace host_test {
namespace {

using decryptdll::test::Hex;
using decryptdll::test::LoadTestVectors;
using decryptdll::test::TestVector;
using Bytes = std::vector<uint8_t>;

const Exports& Dll() { return BoundExports(); }

// A key handle that is destroyed with its scope.
class Handle {
 public:
  Handle() = default;
  Handle(int algorithm, const Bytes& bytes, int usage = DECRYPTDLL_USAGE_ANY) {
    EXPECT_EQ(Dll().decryptdll_key_create(&key_, algorithm, usage, bytes.data(), bytes.size()),
              DECRYPTDLL_OK);
  }
  ~Handle() { EXPECT_EQ(Dll().decryptdll_key_destroy(key_), DECRYPTDLL_OK); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  decryptdll_key_t get() const { return key_; }
  decryptdll_key_t* out() { return &key_; }

 private:
  decryptdll_key_t key_ = nullptr;
};

Bytes Export(decryptdll_key_t key) {
  Bytes out(64);
  std::size_t length = out.size();
  EXPECT_EQ(Dll().decryptdll_key_export(key, out.data(), &length), DECRYPTDLL_OK);
  out.resize(length);
  return out;
}

// The algorithm of a vector's key: AES for the AES algorithms, DES for an
// 8-byte key, Triple-DES otherwise.
int AlgorithmOf(const std::string& name, const Bytes& key) {
  if (name.find("AES") != std::string::npos) return DECRYPTDLL_ALGORITHM_AES;
  return key.size() == 8 ? DECRYPTDLL_ALGORITHM_DES : DECRYPTDLL_ALGORITHM_TDES;
}

Bytes MessageOf(const TestVector& v) { return v.Has("Message") ? v.Bytes("Message") : Bytes(); }

TEST(InterfaceKeys, HandlesKeepTheirBytesAlgorithmAndUsage) {
  const Bytes aes = FromHex("2B7E151628AED2A6ABF7158809CF4F3C");
  Handle key(DECRYPTDLL_ALGORITHM_AES, aes, DECRYPTDLL_USAGE_PIN);
  int algorithm = 0, usage = 0;
  std::size_t length = 0;
  ASSERT_EQ(Dll().decryptdll_key_info(key.get(), &algorithm, &usage, &length), DECRYPTDLL_OK);
  EXPECT_EQ(algorithm, DECRYPTDLL_ALGORITHM_AES);
  EXPECT_EQ(usage, DECRYPTDLL_USAGE_PIN);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(Export(key.get()), aes);

  // A buffer too small gets nothing and learns the size needed.
  Bytes small(15, 0xEE);
  std::size_t small_length = small.size();
  EXPECT_EQ(Dll().decryptdll_key_export(key.get(), small.data(), &small_length),
            DECRYPTDLL_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small_length, 16u);
  EXPECT_EQ(small, Bytes(15, 0xEE));
}

TEST(InterfaceKeys, RefusalsAreNamedAndMakeNoHandle) {
  const Bytes bytes(32, 0x11);
  struct Case {
    const char* name;
    int algorithm, usage;
    std::size_t length;
    int status;
  };
  const Case cases[] = {
      {"AES of 20 bytes", DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_ANY, 20,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"Triple-DES of 8 bytes", DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_ANY, 8,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"DES of 16 bytes", DECRYPTDLL_ALGORITHM_DES, DECRYPTDLL_USAGE_ANY, 16,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"HMAC of no bytes", DECRYPTDLL_ALGORITHM_HMAC, DECRYPTDLL_USAGE_ANY, 0,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"algorithm 0", 0, DECRYPTDLL_USAGE_ANY, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"algorithm 5", 5, DECRYPTDLL_USAGE_ANY, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"usage -1", DECRYPTDLL_ALGORITHM_AES, -1, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"usage 11", DECRYPTDLL_ALGORITHM_AES, 11, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decryptdll_key_t key = nullptr;
    EXPECT_EQ(Dll().decryptdll_key_create(&key, c.algorithm, c.usage, bytes.data(), c.length),
              c.status);
    EXPECT_EQ(key, nullptr);
  }
  decryptdll_key_t key = nullptr;
  EXPECT_EQ(Dll().decryptdll_key_create(&key, DECRYPTDLL_ALGORITHM_AES, 0, nullptr, 16),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_key_create(nullptr, DECRYPTDLL_ALGORITHM_AES, 0, bytes.data(), 16),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_key_info(nullptr, nullptr, nullptr, nullptr),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_key_destroy(nullptr), DECRYPTDLL_OK);
}

TEST(InterfaceKeys, StatusTexts) {
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_OK), "ok");
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_ERROR_BUFFER_TOO_SMALL), "buffer too small");
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_ERROR_VERIFICATION_FAILED),
               "verification failed");
  EXPECT_STREQ(Dll().decryptdll_status_text(12345), "unknown status");
}

TEST(InterfaceKeys, CheckValuesMatchThePublishedOnes) {
  for (const TestVector& v : LoadTestVectors("ciphers/key_check_value.txt")) {
    SCOPED_TRACE(v.Where());
    const std::string name = v.Get("Algorithm");
    const Bytes key_bytes = v.Bytes("Key"), expected = v.Bytes("Kcv");
    Handle key(AlgorithmOf(name, key_bytes), key_bytes);
    const int method =
        name.find("CMAC") != std::string::npos ? DECRYPTDLL_KCV_CMAC : DECRYPTDLL_KCV_LEGACY;
    Bytes kcv(16, 0);
    std::size_t length = kcv.size();
    ASSERT_EQ(
        Dll().decryptdll_key_check_value(key.get(), method, expected.size(), kcv.data(), &length),
        DECRYPTDLL_OK);
    kcv.resize(length);
    EXPECT_EQ(Hex(kcv), Hex(expected));
  }
}

TEST(InterfaceMacs, Iso9797AlgorithmsOneAndThree) {
  for (const TestVector& v : LoadTestVectors("ciphers/iso9797_mac.txt")) {
    if (!v.Has("Key")) continue;  // the DUKPT blocks run in InterfaceDukpt
    SCOPED_TRACE(v.Where());
    const std::string name = v.Get("Algorithm");
    const Bytes key_bytes = v.Bytes("Key"), expected = v.Bytes("Mac"), message = MessageOf(v);
    const bool three = name.find("MAC3") != std::string::npos;
    Handle key(three ? DECRYPTDLL_ALGORITHM_TDES : AlgorithmOf(name, key_bytes), key_bytes);
    const int algorithm =
        three ? DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3 : DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1;
    const int padding = static_cast<int>(v.Int("Padding"));
    Bytes mac(16);
    std::size_t length = mac.size();
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), algorithm, padding, message.data(),
                                           message.size(), expected.size(), mac.data(), &length),
              DECRYPTDLL_OK);
    mac.resize(length);
    EXPECT_EQ(Hex(mac), Hex(expected));
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), algorithm, padding, message.data(),
                                          message.size(), expected.data(), expected.size()),
              DECRYPTDLL_OK);
    Bytes wrong = expected;
    wrong.back() ^= 0x01;
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), algorithm, padding, message.data(),
                                          message.size(), wrong.data(), wrong.size()),
              DECRYPTDLL_ERROR_VERIFICATION_FAILED);
  }
}

TEST(InterfaceMacs, CmacOfNistSp800_38B) {
  for (const TestVector& v : LoadTestVectors("ciphers/cmac.txt")) {
    if (!v.Has("Tag")) continue;  // the subkey block
    SCOPED_TRACE(v.Where());
    const Bytes key_bytes = v.Bytes("Key"), expected = v.Bytes("Tag"), message = MessageOf(v);
    Handle key(AlgorithmOf(v.Get("Algorithm"), key_bytes), key_bytes);
    Bytes tag(16);
    std::size_t length = tag.size();
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_CMAC, 0, message.data(),
                                           message.size(), 0, tag.data(), &length),
              DECRYPTDLL_OK);
    tag.resize(length);
    EXPECT_EQ(Hex(tag), Hex(expected));
    // A truncated tag verifies; the same tag with a changed message does not.
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), DECRYPTDLL_MAC_CMAC, 0, message.data(),
                                          message.size(), expected.data(), 8),
              DECRYPTDLL_OK);
    Bytes other = message;
    other.push_back(0x00);
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), DECRYPTDLL_MAC_CMAC, 0, other.data(),
                                          other.size(), expected.data(), expected.size()),
              DECRYPTDLL_ERROR_VERIFICATION_FAILED);
  }
}

TEST(InterfaceMacs, HmacSha256OfRfc4231) {
  for (const TestVector& v : LoadTestVectors("hash/hmac_sha256_rfc4231.txt")) {
    SCOPED_TRACE(v.Where());
    const Bytes key_bytes = v.Bytes("Key"), data = v.Bytes("Data"), expected = v.Bytes("Mac");
    if (key_bytes.size() > 64) continue;  // a handle holds at most 64 bytes
    Handle key(DECRYPTDLL_ALGORITHM_HMAC, key_bytes);
    Bytes mac(32);
    std::size_t length = mac.size();
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_HMAC_SHA256, 0, data.data(),
                                           data.size(), expected.size(), mac.data(), &length),
              DECRYPTDLL_OK);
    mac.resize(length);
    EXPECT_EQ(Hex(mac), Hex(expected));
  }
}

TEST(InterfaceMacs, RefusalsWriteNothing) {
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex("0123456789ABCDEFFEDCBA9876543210"));
  Handle three_key(DECRYPTDLL_ALGORITHM_TDES, Bytes(24, 0x5A));
  Handle pin_key(DECRYPTDLL_ALGORITHM_TDES, Bytes(16, 0x33), DECRYPTDLL_USAGE_PIN);
  Handle hmac(DECRYPTDLL_ALGORITHM_HMAC, Bytes(20, 0x0B));
  const Bytes message(24, 0x41);
  struct Case {
    const char* name;
    decryptdll_key_t key;
    int algorithm, padding;
    std::size_t mac_size, buffer;
    int status;
  };
  const Case cases[] = {
      {"padding 0", tdes.get(), DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1, 0, 4, 16,
       DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"padding 4", tdes.get(), DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 4, 4, 16,
       DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"algorithm 2", tdes.get(), 2, 1, 4, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"MAC of 3 bytes", tdes.get(), DECRYPTDLL_MAC_CMAC, 0, 3, 16, DECRYPTDLL_ERROR_BAD_LENGTH},
      {"MAC beyond the block", tdes.get(), DECRYPTDLL_MAC_CMAC, 0, 9, 16,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"algorithm 3 with a three-key key", three_key.get(), DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
       4, 16, DECRYPTDLL_ERROR_UNSUPPORTED},
      {"CMAC with an HMAC key", hmac.get(), DECRYPTDLL_MAC_CMAC, 0, 0, 16,
       DECRYPTDLL_ERROR_UNSUPPORTED},
      {"a PIN key", pin_key.get(), DECRYPTDLL_MAC_CMAC, 0, 0, 16, DECRYPTDLL_ERROR_KEY_USAGE},
      {"no handle", nullptr, DECRYPTDLL_MAC_CMAC, 0, 0, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"buffer of 7 for 8", tdes.get(), DECRYPTDLL_MAC_CMAC, 0, 8, 7,
       DECRYPTDLL_ERROR_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mac(16, 0xEE);
    std::size_t length = c.buffer;
    EXPECT_EQ(Dll().decryptdll_mac_compute(c.key, c.algorithm, c.padding, message.data(),
                                           message.size(), c.mac_size, mac.data(), &length),
              c.status);
    EXPECT_EQ(mac, Bytes(16, 0xEE));
    if (c.status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL) {
      EXPECT_EQ(length, c.mac_size);
    }
  }
}

// ---------------------------------------------------------------------------
// DUKPT

// The key a derivation made, exported and destroyed.
Bytes TakeKey(decryptdll_key_t key) {
  Bytes bytes = Export(key);
  EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
  return bytes;
}

TEST(InterfaceDukpt, TripleDesKeysOfAnsiX9_24_1) {
  // The file's variant codes: 255 the transaction key, 1 PIN, 2 MAC
  // (request), 0 data in the library's one-way form.
  const std::pair<int, int> variants[] = {{255, DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY},
                                          {1, DECRYPTDLL_TDES_DUKPT_PIN},
                                          {2, DECRYPTDLL_TDES_DUKPT_MAC_REQUEST},
                                          {0, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY}};
  for (const TestVector& v : LoadTestVectors("dukpt/x9_24_1_keys.txt")) {
    SCOPED_TRACE(v.Where());
    int variant = -1;
    for (const auto& [code, value] : variants) {
      if (v.Int("Variant") == code) variant = value;
    }
    ASSERT_NE(variant, -1);
    const Bytes ksn = v.Bytes("Ksn");
    Handle bdk(DECRYPTDLL_ALGORITHM_TDES, v.Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
    decryptdll_key_t key = nullptr;
    ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(&key, bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                              ksn.data(), ksn.size(), variant),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key")));

    // The same key from the device's initial key.
    Handle ipek;
    ASSERT_EQ(Dll().decryptdll_dukpt_initial_key(ipek.out(), bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                                 ksn.data(), ksn.size()),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(Export(ipek.get())), "6AC292FAA1315B4D858AB3A3D7D5933A");
    ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(&key, ipek.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY,
                                              ksn.data(), ksn.size(), variant),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key")));
  }
}

TEST(InterfaceDukpt, RetailMacsUnderTheRequestAndResponseKeys) {
  // ANSI X9.19 MACs of ANSI X9.24-1 Annex A.4 under the MAC variants.
  const auto vectors = LoadTestVectors("ciphers/iso9797_mac.txt");
  const TestVector* start = nullptr;
  for (const TestVector& v : vectors) {
    if (v.Has("InitialKey")) start = &v;
  }
  ASSERT_NE(start, nullptr);
  Handle bdk(DECRYPTDLL_ALGORITHM_TDES, start->Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
  const Bytes message = start->Bytes("Message");
  int checked = 0;
  for (const TestVector& v : vectors) {
    if (!v.Has("Algorithm") || v.Get("Algorithm") != "X9.19-DUKPT") continue;
    SCOPED_TRACE(v.Where());
    const Bytes ksn = v.Bytes("Ksn");
    for (const auto& [variant, name] :
         {std::pair{DECRYPTDLL_TDES_DUKPT_MAC_REQUEST, "RequestMac"},
          std::pair{DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE, "ResponseMac"}}) {
      Handle key;
      ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(key.out(), bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                                ksn.data(), ksn.size(), variant),
                DECRYPTDLL_OK);
      Bytes mac(8);
      std::size_t length = mac.size();
      ASSERT_EQ(
          Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
                                       message.data(), message.size(), 4, mac.data(), &length),
          DECRYPTDLL_OK);
      mac.resize(length);
      EXPECT_EQ(Hex(mac), Hex(v.Bytes(name))) << name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(InterfaceDukpt, AesKeysOfAnsiX9_24_3) {
  for (const char* file : {"dukpt/x9_24_3_aes128.txt", "dukpt/x9_24_3_aes256.txt"}) {
    const auto vectors = LoadTestVectors(file);
    ASSERT_TRUE(vectors[0].Has("Bdk")) << file;
    const Bytes id = vectors[0].Bytes("InitialKeyId");
    Handle bdk(DECRYPTDLL_ALGORITHM_AES, vectors[0].Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
    Bytes ksn = id;
    ksn.resize(12, 0);
    Handle initial;
    ASSERT_EQ(Dll().decryptdll_dukpt_initial_key(initial.out(), bdk.get(),
                                                 DECRYPTDLL_DUKPT_FROM_BDK, ksn.data(), 12),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(Export(initial.get())), Hex(vectors[0].Bytes("InitialKey"))) << file;
    for (const TestVector& v : vectors) {
      if (!v.Has("Counter")) continue;
      SCOPED_TRACE(v.Where());
      const Bytes counter = v.Bytes("Counter");
      std::copy(counter.begin(), counter.end(), ksn.begin() + 8);
      const std::string type = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
      const int working =
          type == "AES256" ? DECRYPTDLL_WORKING_KEY_AES256 : DECRYPTDLL_WORKING_KEY_AES128;
      for (const auto& [usage, name] : {std::pair{DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, "PinKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_MAC_GENERATION, "MacKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT, "DataKey"}}) {
        if (!v.Has(name)) continue;
        for (const auto& [base, source] :
             {std::pair{bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK},
              std::pair{initial.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY}}) {
          decryptdll_key_t key = nullptr;
          ASSERT_EQ(Dll().decryptdll_dukpt_aes_key(&key, base, source, ksn.data(), ksn.size(),
                                                   usage, working),
                    DECRYPTDLL_OK)
              << name;
          EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes(name))) << name << " source " << source;
        }
      }
    }
  }
}

TEST(InterfaceDukpt, RefusalsAreNamed) {
  Handle tdes_bdk(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk), DECRYPTDLL_USAGE_BDK);
  Handle aes_bdk(DECRYPTDLL_ALGORITHM_AES, FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1"),
                 DECRYPTDLL_USAGE_BDK);
  Handle pin_key(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 1), DECRYPTDLL_USAGE_PIN);
  const Bytes ksn10 = FromHex(kTestKsn), ksn10_zero = FromHex("FFFF9876543210E00000");
  const Bytes ksn12 = FromHex("123456789012345600000001");
  const Bytes ksn12_17_bits = FromHex("12345678901234560001FFFF");
  struct Case {
    const char* name;
    int status;
    int call;  // 0 Triple-DES, 1 AES
    decryptdll_key_t base;
    int source;
    const Bytes* ksn;
    int usage, type;
  };
  const Case cases[] = {
      {"counter 0", DECRYPTDLL_ERROR_KSN, 0, tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, &ksn10_zero,
       DECRYPTDLL_TDES_DUKPT_PIN, 0},
      {"Triple-DES KSN of 12 bytes", DECRYPTDLL_ERROR_BAD_LENGTH, 0, tdes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK, &ksn12, DECRYPTDLL_TDES_DUKPT_PIN, 0},
      {"variant 9", DECRYPTDLL_ERROR_BAD_ARGUMENT, 0, tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
       &ksn10, 9, 0},
      {"legacy source for Triple-DES", DECRYPTDLL_ERROR_BAD_ARGUMENT, 0, tdes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK_LEGACY, &ksn10, DECRYPTDLL_TDES_DUKPT_PIN, 0},
      {"AES BDK for Triple-DES DUKPT", DECRYPTDLL_ERROR_UNSUPPORTED, 0, aes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK, &ksn10, DECRYPTDLL_TDES_DUKPT_PIN, 0},
      {"a PIN key as BDK", DECRYPTDLL_ERROR_KEY_USAGE, 1, pin_key.get(), DECRYPTDLL_DUKPT_FROM_BDK,
       &ksn12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128},
      {"a BDK as initial key", DECRYPTDLL_ERROR_KEY_USAGE, 1, aes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_INITIAL_KEY, &ksn12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
       DECRYPTDLL_WORKING_KEY_AES128},
      {"AES-256 working key of an AES-128 BDK", DECRYPTDLL_ERROR_UNSUPPORTED, 1, aes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK, &ksn12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
       DECRYPTDLL_WORKING_KEY_AES256},
      {"17 one-bits", DECRYPTDLL_ERROR_KSN, 1, aes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
       &ksn12_17_bits, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128},
      {"AES KSN of 10 bytes", DECRYPTDLL_ERROR_BAD_LENGTH, 1, aes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK, &ksn10, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
       DECRYPTDLL_WORKING_KEY_AES128},
      {"usage 0", DECRYPTDLL_ERROR_BAD_ARGUMENT, 1, aes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
       &ksn12, 0, DECRYPTDLL_WORKING_KEY_AES128},
      {"working type 6", DECRYPTDLL_ERROR_BAD_ARGUMENT, 1, aes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
       &ksn12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, 6},
      {"Triple-DES BDK for AES DUKPT", DECRYPTDLL_ERROR_UNSUPPORTED, 1, tdes_bdk.get(),
       DECRYPTDLL_DUKPT_FROM_BDK, &ksn12, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
       DECRYPTDLL_WORKING_KEY_TDES2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decryptdll_key_t key = nullptr;
    const int status = c.call == 0
                           ? Dll().decryptdll_dukpt_tdes_key(&key, c.base, c.source, c.ksn->data(),
                                                             c.ksn->size(), c.usage)
                           : Dll().decryptdll_dukpt_aes_key(&key, c.base, c.source, c.ksn->data(),
                                                            c.ksn->size(), c.usage, c.type);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(key, nullptr);
  }
}

TEST(InterfaceDukpt, KsnCheckAndAdvance) {
  const Bytes ksn = FromHex("FFFF9876543210E003FF");  // ten one-bits
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(ksn.data(), ksn.size()), DECRYPTDLL_OK);
  const Bytes eleven = FromHex("FFFF9876543210E007FF");
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(eleven.data(), eleven.size()), DECRYPTDLL_ERROR_KSN);
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(ksn.data(), 11), DECRYPTDLL_ERROR_BAD_LENGTH);
  // After a counter with ten one-bits a device adds its lowest one-bit.
  Bytes next(10);
  std::size_t length = next.size();
  uint64_t remaining = 0;
  ASSERT_EQ(
      Dll().decryptdll_dukpt_ksn_next(ksn.data(), ksn.size(), next.data(), &length, &remaining),
      DECRYPTDLL_OK);
  EXPECT_EQ(Hex(next), "FFFF9876543210E00400");
  EXPECT_GT(remaining, 0u);
  const Bytes last = FromHex("FFFF9876543210FFF800");  // 0x1FF800: the last counter
  EXPECT_EQ(
      Dll().decryptdll_dukpt_ksn_next(last.data(), last.size(), next.data(), &length, nullptr),
      DECRYPTDLL_ERROR_KSN);
}

// ---------------------------------------------------------------------------
// PIN blocks

TEST(InterfacePin, PublishedBlocksOfFormatsZeroAndFour) {
  const auto vectors = LoadTestVectors("pinblock/iso9564_examples.txt");
  Handle tdes_bdk(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk), DECRYPTDLL_USAGE_BDK);
  int checked = 0;
  for (const TestVector& v : vectors) {
    if (!v.Has("EncryptedPinBlock")) continue;
    SCOPED_TRACE(v.Where());
    const Bytes block = v.Bytes("EncryptedPinBlock");
    Handle key;
    std::string pan;
    int format = 0;
    if (v.Has("Ksn")) {
      // Format 0 under the Triple-DES DUKPT PIN key of the KSN.
      const Bytes ksn = v.Bytes("Ksn");
      ASSERT_EQ(
          Dll().decryptdll_dukpt_tdes_key(key.out(), tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                          ksn.data(), ksn.size(), DECRYPTDLL_TDES_DUKPT_PIN),
          DECRYPTDLL_OK);
      pan = "4012345678909";
    } else {
      ASSERT_EQ(Dll().decryptdll_key_create(key.out(), DECRYPTDLL_ALGORITHM_AES,
                                            DECRYPTDLL_USAGE_PIN, v.Bytes("PinKey").data(), 16),
                DECRYPTDLL_OK);
      pan = "4111111111111111";
      format = 4;
    }
    char pin[16];
    std::size_t length = sizeof(pin);
    ASSERT_EQ(Dll().decryptdll_pin_block_decipher(key.get(), format, pan.data(), pan.size(),
                                                  block.data(), block.size(), pin, &length),
              DECRYPTDLL_OK);
    EXPECT_STREQ(pin, "1234");
    EXPECT_EQ(length, 5u);
    if (format == 0) {
      // Format 0 has no random fill: enciphering gives the published block.
      Bytes again(8);
      std::size_t again_length = again.size();
      ASSERT_EQ(Dll().decryptdll_pin_block_encipher(key.get(), 0, "1234", 4, pan.data(), pan.size(),
                                                    nullptr, 0, again.data(), &again_length),
                DECRYPTDLL_OK);
      EXPECT_EQ(Hex(again), Hex(block));
    } else {
      // Format 4 with the published fill gives the published block.
      const Bytes field = v.Bytes("PinField");
      const Bytes fill(field.begin() + 8, field.end());
      Bytes again(16);
      std::size_t again_length = again.size();
      ASSERT_EQ(Dll().decryptdll_pin_block_encipher(key.get(), 4, "1234", 4, pan.data(), pan.size(),
                                                    fill.data(), fill.size(), again.data(),
                                                    &again_length),
                DECRYPTDLL_OK);
      EXPECT_EQ(Hex(again), Hex(block));
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

TEST(InterfacePin, TranslationBetweenEveryFormatKeepsThePin) {
  Handle zone_tdes(DECRYPTDLL_ALGORITHM_TDES,
                   FromHex("0123456789ABCDEFFEDCBA98765432100123456789ABCDEF"),
                   DECRYPTDLL_USAGE_PIN);
  Handle terminal_tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex("89E88CF7931444F334BD7547FC3F380C"));
  Handle zone_aes(DECRYPTDLL_ALGORITHM_AES,
                  FromHex("88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6"),
                  DECRYPTDLL_USAGE_PIN);
  const std::string pan = "4111111111111111", pin = "987654321";
  auto key_for = [&](int format, bool target) {
    if (format == 4) return zone_aes.get();
    return target ? zone_tdes.get() : terminal_tdes.get();
  };
  for (int from = 0; from <= 4; ++from) {
    Bytes block(16);
    std::size_t block_length = block.size();
    ASSERT_EQ(Dll().decryptdll_pin_block_encipher(key_for(from, false), from, pin.data(),
                                                  pin.size(), pan.data(), pan.size(), nullptr, 0,
                                                  block.data(), &block_length),
              DECRYPTDLL_OK);
    block.resize(block_length);
    for (int to = 0; to <= 4; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      Bytes out(16, 0xEE);
      std::size_t out_length = out.size();
      const int status = Dll().decryptdll_pin_block_translate(
          key_for(from, false), from, key_for(to, true), to, pan.data(), pan.size(), nullptr, 0,
          block.data(), block.size(), out.data(), &out_length);
      if (to == 1 && from != 1) {
        // ISO 9564-1: no PAN-bound block (nor a format 2 one) into format 1.
        EXPECT_EQ(status, DECRYPTDLL_ERROR_UNSUPPORTED);
        EXPECT_EQ(out, Bytes(16, 0xEE));
        continue;
      }
      ASSERT_EQ(status, DECRYPTDLL_OK);
      out.resize(out_length);
      char clear[16];
      std::size_t clear_length = sizeof(clear);
      ASSERT_EQ(Dll().decryptdll_pin_block_decipher(key_for(to, true), to, pan.data(), pan.size(),
                                                    out.data(), out.size(), clear, &clear_length),
                DECRYPTDLL_OK);
      EXPECT_EQ(std::string(clear), pin);
    }
  }
}

TEST(InterfacePin, RefusalsWriteNoPin) {
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk));
  Handle aes(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 7));
  Handle mac_key(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk), DECRYPTDLL_USAGE_MAC);
  const std::string pan = "4012345678909";
  Bytes block(8);
  std::size_t block_length = block.size();
  ASSERT_EQ(Dll().decryptdll_pin_block_encipher(tdes.get(), 0, "1234", 4, pan.data(), pan.size(),
                                                nullptr, 0, block.data(), &block_length),
            DECRYPTDLL_OK);
  struct Case {
    const char* name;
    decryptdll_key_t key;
    int format;
    std::string pan;
    std::size_t buffer;
    int status;
  };
  const Case cases[] = {
      {"another PAN", tdes.get(), 0, "4012345678917", 16, DECRYPTDLL_ERROR_BAD_FORMAT},
      {"PAN failing its check digit", tdes.get(), 0, "4012345678900", 16,
       DECRYPTDLL_ERROR_BAD_FORMAT},
      {"format 3 for a format 0 block", tdes.get(), 3, pan, 16, DECRYPTDLL_ERROR_BAD_FORMAT},
      {"an AES key for format 0", aes.get(), 0, pan, 16, DECRYPTDLL_ERROR_UNSUPPORTED},
      {"a MAC key", mac_key.get(), 0, pan, 16, DECRYPTDLL_ERROR_KEY_USAGE},
      {"format 5", tdes.get(), 5, pan, 16, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"a buffer of 4 for 1234", tdes.get(), 0, pan, 4, DECRYPTDLL_ERROR_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char pin[16];
    std::memset(pin, 'x', sizeof(pin));
    std::size_t length = c.buffer;
    EXPECT_EQ(Dll().decryptdll_pin_block_decipher(c.key, c.format, c.pan.data(), c.pan.size(),
                                                  block.data(), block.size(), pin, &length),
              c.status);
    EXPECT_EQ(std::string(pin, sizeof(pin)), std::string(16, 'x'));
    if (c.status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL) {
      EXPECT_EQ(length, 5u);
    }
  }
  // A PIN of 3 or 13 digits, or with a letter, is not enciphered.
  for (const std::string pin : {"123", "1234567890123", "12a4"}) {
    Bytes out(8, 0xEE);
    std::size_t length = out.size();
    EXPECT_EQ(Dll().decryptdll_pin_block_encipher(tdes.get(), 0, pin.data(), pin.size(), pan.data(),
                                                  pan.size(), nullptr, 0, out.data(), &length),
              DECRYPTDLL_ERROR_BAD_FORMAT)
        << pin;
    EXPECT_EQ(out, Bytes(8, 0xEE));
  }
}

// ---------------------------------------------------------------------------
// Key blocks

int AlgorithmOfKbpk(char version, std::size_t) {
  return version == 'D' || version == 'E' ? DECRYPTDLL_ALGORITHM_AES : DECRYPTDLL_ALGORITHM_TDES;
}

TEST(InterfaceKeyBlocks, PublishedExamplesUnwrapOrAreRefusedAtTheirError) {
  int unwrapped = 0;
  for (const TestVector& v : LoadTestVectors("keyblock/tr31_examples.txt")) {
    SCOPED_TRACE(v.Where());
    const char version = v.Get("Version")[0];
    const Bytes kbpk_bytes = v.Bytes("Kbpk");
    Handle kbpk(AlgorithmOfKbpk(version, kbpk_bytes.size()), kbpk_bytes,
                DECRYPTDLL_USAGE_KEY_ENCRYPTION);
    const std::string block = v.Has("KeyBlock") ? v.Get("KeyBlock") : v.Get("PublishedKeyBlock");
    decryptdll_key_t key = nullptr;
    const int status =
        Dll().decryptdll_keyblock_unwrap(kbpk.get(), block.data(), block.size(), &key);
    const std::string example = v.Get("Example");
    int expected = DECRYPTDLL_OK;
    if (version == 'E') expected = DECRYPTDLL_ERROR_UNSUPPORTED;  // ISO 20038 CTR
    if (example == "X9.143-2021 8.2") expected = DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCK_VALUE;
    if (v.Has("PublishedKeyBlock")) expected = DECRYPTDLL_ERROR_KEYBLOCK_LENGTH;
    if (v.Bytes("Key").size() > 64) expected = DECRYPTDLL_ERROR_UNSUPPORTED;  // RSA, EC keys
    EXPECT_EQ(status, expected) << example;
    if (status != DECRYPTDLL_OK) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    if (block[11] != 'N') {
      EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key"))) << example;
    } else {
      // A non-exportable key does not leave: its whole-block check value
      // shows it is the published one.
      Handle expected_key(AlgorithmOfKbpk(block[7] == 'A' ? 'D' : 'A', 0), v.Bytes("Key"));
      Bytes seen(16), wanted(16);
      std::size_t seen_length = seen.size(), wanted_length = wanted.size();
      ASSERT_EQ(Dll().decryptdll_key_check_value(key, DECRYPTDLL_KCV_LEGACY, 8, seen.data(),
                                                 &seen_length),
                DECRYPTDLL_OK);
      ASSERT_EQ(Dll().decryptdll_key_check_value(expected_key.get(), DECRYPTDLL_KCV_LEGACY, 8,
                                                 wanted.data(), &wanted_length),
                DECRYPTDLL_OK);
      EXPECT_EQ(seen, wanted) << example;
      EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
    }
    ++unwrapped;
  }
  EXPECT_GE(unwrapped, 7);
}

TEST(InterfaceKeyBlocks, WrapUnwrapRewrapRoundTrips) {
  const Bytes tdes_kbpk = FromHex("89E88CF7931444F334BD7547FC3F380C");
  const Bytes aes_kbpk =
      FromHex("88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6");
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, tdes_kbpk, DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  Handle aes(DECRYPTDLL_ALGORITHM_AES, aes_kbpk, DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  const Bytes bdk_bytes = FromHex(kTestBdk);
  Handle bdk(DECRYPTDLL_ALGORITHM_TDES, bdk_bytes);
  for (const char* header : {"A0000B0TX00E0000", "B0000B0TX00E0000", "C0000B0TX00E0000",
                             "D0000B0TX00E0100KS1800604B120F9292800000"}) {
    SCOPED_TRACE(header);
    decryptdll_key_t kbpk = header[0] == 'D' ? aes.get() : tdes.get();
    char block[256];
    std::size_t length = sizeof(block);
    ASSERT_EQ(Dll().decryptdll_keyblock_wrap(kbpk, bdk.get(), header, std::strlen(header), block,
                                             &length),
              DECRYPTDLL_OK);
    EXPECT_EQ(length, std::strlen(block) + 1);
    EXPECT_EQ(block[0], header[0]);
    Handle unwrapped;
    ASSERT_EQ(Dll().decryptdll_keyblock_unwrap(kbpk, block, length - 1, unwrapped.out()),
              DECRYPTDLL_OK);
    EXPECT_EQ(Export(unwrapped.get()), bdk_bytes);
    int usage = 0;
    ASSERT_EQ(Dll().decryptdll_key_info(unwrapped.get(), nullptr, &usage, nullptr), DECRYPTDLL_OK);
    EXPECT_EQ(usage, DECRYPTDLL_USAGE_BDK);
    // A BDK from a key block derives the keys the bare BDK derives.
    Handle pin_key;
    const Bytes ksn = FromHex(kTestKsn);
    ASSERT_EQ(
        Dll().decryptdll_dukpt_tdes_key(pin_key.out(), unwrapped.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                        ksn.data(), ksn.size(), DECRYPTDLL_TDES_DUKPT_PIN),
        DECRYPTDLL_OK);
    EXPECT_EQ(Hex(Export(pin_key.get())), "042666B49184CF5C68DE9628D0397B36");
    // Not as a PIN key: the block says B0.
    char pin[16];
    std::size_t pin_length = sizeof(pin);
    const uint8_t zero[8] = {};
    EXPECT_EQ(Dll().decryptdll_pin_block_decipher(unwrapped.get(), 0, "4012345678909", 13, zero, 8,
                                                  pin, &pin_length),
              DECRYPTDLL_ERROR_KEY_USAGE);
    // Re-wrapped under the other KBPK as version D, then unwrapped there.
    char again[256];
    std::size_t again_length = sizeof(again);
    ASSERT_EQ(Dll().decryptdll_keyblock_rewrap(kbpk, block, length - 1, aes.get(), 'D', again,
                                               &again_length),
              DECRYPTDLL_OK);
    EXPECT_EQ(again[0], 'D');
    Handle rewrapped;
    ASSERT_EQ(Dll().decryptdll_keyblock_unwrap(aes.get(), again, again_length - 1, rewrapped.out()),
              DECRYPTDLL_OK);
    EXPECT_EQ(Export(rewrapped.get()), bdk_bytes);
    // A changed MAC character is refused as a MAC failure.
    block[length - 2] = block[length - 2] == '0' ? '1' : '0';
    decryptdll_key_t none = nullptr;
    EXPECT_EQ(Dll().decryptdll_keyblock_unwrap(kbpk, block, length - 1, &none),
              DECRYPTDLL_ERROR_KEYBLOCK_MAC);
    EXPECT_EQ(none, nullptr);
  }
}

TEST(InterfaceKeyBlocks, FieldsAreRefusedByName) {
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex("89E88CF7931444F334BD7547FC3F380C"),
              DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  Handle key(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk));
  Handle aes_key(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 3));
  Handle pin_kbpk(DECRYPTDLL_ALGORITHM_TDES, Bytes(16, 4), DECRYPTDLL_USAGE_PIN);
  struct Case {
    const char* name;
    decryptdll_key_t kbpk;
    decryptdll_key_t key;
    const char* header;
    int status;
  };
  const Case cases[] = {
      {"version F", tdes.get(), key.get(), "F0000P0TE00E0000", DECRYPTDLL_ERROR_KEYBLOCK_VERSION},
      {"version D under a Triple-DES KBPK", tdes.get(), key.get(), "D0000P0TE00E0000",
       DECRYPTDLL_ERROR_KEYBLOCK_KBPK},
      {"key usage P9", tdes.get(), key.get(), "B0000P9TE00E0000",
       DECRYPTDLL_ERROR_KEYBLOCK_KEY_USAGE},
      {"mode of use Q", tdes.get(), key.get(), "B0000P0TQ00E0000",
       DECRYPTDLL_ERROR_KEYBLOCK_MODE_OF_USE},
      {"exportability X", tdes.get(), key.get(), "B0000P0TE00X0000",
       DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY},
      {"reserved 01", tdes.get(), key.get(), "B0000P0TE00E0001",
       DECRYPTDLL_ERROR_KEYBLOCK_RESERVED},
      {"one optional block counted, none there", tdes.get(), key.get(), "B0000P0TE00E0100",
       DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCKS},
      {"an AES key in a T header", tdes.get(), aes_key.get(), "B0000P0TE00E0000",
       DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM},
      {"a PIN key as KBPK", pin_kbpk.get(), key.get(), "B0000P0TE00E0000",
       DECRYPTDLL_ERROR_KEY_USAGE},
      {"a short header", tdes.get(), key.get(), "B0000P0TE00E", DECRYPTDLL_ERROR_KEYBLOCK_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char block[256];
    std::memset(block, 'x', sizeof(block));
    std::size_t length = sizeof(block);
    EXPECT_EQ(Dll().decryptdll_keyblock_wrap(c.kbpk, c.key, c.header, std::strlen(c.header), block,
                                             &length),
              c.status);
    EXPECT_EQ(block[0], 'x');
    EXPECT_EQ(length, sizeof(block));
  }
}

TEST(InterfaceKeyBlocks, OptionalBlocksAndExportability) {
  const std::string block =
      "C0112B0TX12S0100KS1800604B120F929280000042B758A2400AB598AE37782823DAF0BA4BDB0DAFF349153"
      "45CA169AE1F976A429EB139E5";  // ANSI X9.143-2021 8.4.1
  char id[3];
  char value[64];
  std::size_t length = sizeof(value);
  ASSERT_EQ(
      Dll().decryptdll_keyblock_optional_block(block.data(), block.size(), 0, id, value, &length),
      DECRYPTDLL_OK);
  EXPECT_STREQ(id, "KS");
  EXPECT_STREQ(value, "00604B120F9292800000");
  length = sizeof(value);
  EXPECT_EQ(
      Dll().decryptdll_keyblock_optional_block(block.data(), block.size(), 1, id, value, &length),
      DECRYPTDLL_ERROR_BAD_ARGUMENT);
  // A key wrapped as non-exportable (N) is neither exported nor re-wrapped.
  Handle kbpk(DECRYPTDLL_ALGORITHM_TDES, FromHex("B8ED59E0A279A295E9F5ED7944FD06B9"),
              DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  Handle key(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk));
  char wrapped[256];
  std::size_t wrapped_length = sizeof(wrapped);
  ASSERT_EQ(Dll().decryptdll_keyblock_wrap(kbpk.get(), key.get(), "B0000P0TB00N0000", 16, wrapped,
                                           &wrapped_length),
            DECRYPTDLL_OK);
  Handle unwrapped;
  ASSERT_EQ(
      Dll().decryptdll_keyblock_unwrap(kbpk.get(), wrapped, wrapped_length - 1, unwrapped.out()),
      DECRYPTDLL_OK);
  Bytes out(64);
  std::size_t out_length = out.size();
  EXPECT_EQ(Dll().decryptdll_key_export(unwrapped.get(), out.data(), &out_length),
            DECRYPTDLL_ERROR_KEY_USAGE);
  char again[256];
  std::size_t again_length = sizeof(again);
  EXPECT_EQ(Dll().decryptdll_keyblock_rewrap(kbpk.get(), wrapped, wrapped_length - 1, kbpk.get(), 0,
                                             again, &again_length),
            DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY);
  // Mode of use B: the PIN key enciphers and deciphers.
  Bytes pin_block(8);
  std::size_t pin_block_length = pin_block.size();
  EXPECT_EQ(Dll().decryptdll_pin_block_encipher(unwrapped.get(), 0, "1234", 4, "4012345678909", 13,
                                                nullptr, 0, pin_block.data(), &pin_block_length),
            DECRYPTDLL_OK);
}

TEST(InterfaceKeyBlocks, ComponentsCombineWithTheirCheckValues) {
  // Two Triple-DES components whose exclusive-or is the X9.24-1 test BDK.
  const Bytes first = FromHex("0123456789ABCDEF0123456789ABCDEF");
  const Bytes bdk = FromHex(kTestBdk);
  Bytes second(16);
  for (std::size_t i = 0; i < 16; ++i) second[i] = static_cast<uint8_t>(first[i] ^ bdk[i]);
  auto kcv_of = [](const Bytes& bytes) {
    Handle key(DECRYPTDLL_ALGORITHM_TDES, bytes);
    Bytes kcv(3);
    std::size_t length = kcv.size();
    EXPECT_EQ(
        Dll().decryptdll_key_check_value(key.get(), DECRYPTDLL_KCV_LEGACY, 3, kcv.data(), &length),
        DECRYPTDLL_OK);
    return kcv;
  };
  Bytes components = first;
  components.insert(components.end(), second.begin(), second.end());
  Bytes checks = kcv_of(first);
  const Bytes second_kcv = kcv_of(second);
  checks.insert(checks.end(), second_kcv.begin(), second_kcv.end());
  Handle combined;
  Bytes kcv(16);
  std::size_t kcv_length = kcv.size();
  ASSERT_EQ(Dll().decryptdll_key_combine(
                combined.out(), DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, components.data(),
                16, 2, checks.data(), 3, DECRYPTDLL_KCV_LEGACY, kcv.data(), &kcv_length),
            DECRYPTDLL_OK);
  kcv.resize(kcv_length);
  EXPECT_EQ(Export(combined.get()), bdk);
  EXPECT_EQ(kcv, kcv_of(bdk));
  // A wrong check value on the second component is refused.
  checks.back() ^= 0x01;
  decryptdll_key_t none = nullptr;
  kcv_length = 16;
  EXPECT_EQ(Dll().decryptdll_key_combine(&none, DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK,
                                         components.data(), 16, 2, checks.data(), 3,
                                         DECRYPTDLL_KCV_LEGACY, kcv.data(), &kcv_length),
            DECRYPTDLL_ERROR_VERIFICATION_FAILED);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Dll().decryptdll_key_combine(&none, DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK,
                                         components.data(), 16, 1, nullptr, 0,
                                         DECRYPTDLL_KCV_LEGACY, kcv.data(), &kcv_length),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace host_test
