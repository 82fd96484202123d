// Known answers of the decryptdll_ interface, called as a host calls it:
// through the bound exports, so that the same cases run against
// libDecryptDLL.so and against DecryptDLL.dll under Wine. The answers are
// the published vectors under tests/data/ (ISO/IEC 9797-1, NIST SP 800-38B,
// RFC 4231, ANSI X9.24-1 and X9.24-3, X9.143 check values, FIPS 81 and NIST
// SP 800-38A), with the data functions cross-checked against OpenSSL and
// every batch item against the single calls it stands for.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bound_exports.h"
#include "host_harness.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace host_test {
namespace {

using decryptdll::test::Hex;
using decryptdll::test::LoadTestVectors;
using decryptdll::test::TestVector;
using Bytes = std::vector<uint8_t>;

// Shorthand through which the tests make their library calls. It returns the table by reference,
// so a call such as Dll().decryptdll_key_create goes through a member of that table at the point
// of use and nothing is cached in the tests.
const Exports& Dll() { return BoundExports(); }

// A key handle that is destroyed with its scope.
class Handle {
 public:
  // Leaves the handle null, to be filled later through out(). If the filling call fails, the
  // destructor passes null to decryptdll_key_destroy, which RefusalsAreNamedAndMakeNoHandle
  // expects to return DECRYPTDLL_OK.
  Handle() = default;
  Handle(int algorithm, const Bytes& bytes, int usage = DECRYPTDLL_USAGE_ANY) {
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns from the enclosing
    // function and cannot be used in a constructor. After a failure here the test goes on with
    // whatever handle the call left in key_, so later failures in the same test may be a
    // consequence of this one.
    EXPECT_EQ(Dll().decryptdll_key_create(&key_, algorithm, usage, bytes.data(), bytes.size()),
              DECRYPTDLL_OK);
  }
  // Runs on each way out of the scope, also when an ASSERT leaves the test early, so keys are
  // released on failing paths too. Code that destroys a key itself, as TakeKey does, therefore has
  // to work on a bare decryptdll_key_t and not on one owned by a Handle.
  ~Handle() { EXPECT_EQ(Dll().decryptdll_key_destroy(key_), DECRYPTDLL_OK); }
  // The destructor destroys key_, so a copy would destroy the same key a second time. Tables and
  // requests hold the bare value from get() instead, and the Handle has to outlive them.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  decryptdll_key_t get() const { return key_; }
  // Meant for a Handle that is still empty: the library call overwrites key_, and a key already
  // held there would be lost without being destroyed. That is why the loops below declare such a
  // Handle inside the loop body.
  decryptdll_key_t* out() { return &key_; }

 private:
  decryptdll_key_t key_ = nullptr;
};

// Relies on the in-and-out length convention used across the interface: the length goes in as the
// capacity of the buffer and comes back as the number of bytes written. 64 bytes is enough because
// a handle holds no more than that. An export that is refused is reported here, but the function
// still returns a buffer.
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
  // The name is tested before the length because the length alone is ambiguous: 16 bytes can be an
  // AES-128 key or a two-key Triple-DES key. A name containing DES does not contain AES, so the
  // search does not confuse the two.
  if (name.find("AES") != std::string::npos) return DECRYPTDLL_ALGORITHM_AES;
  return key.size() == 8 ? DECRYPTDLL_ALGORITHM_DES : DECRYPTDLL_ALGORITHM_TDES;
}

// A vector without a Message field stands for the empty message, which is a valid input to a MAC.
// The callers then pass a length of 0 with the data pointer of an empty vector, which may be null.
Bytes MessageOf(const TestVector& v) { return v.Has("Message") ? v.Bytes("Message") : Bytes(); }

TEST(InterfaceKeys, HandlesKeepTheirBytesAlgorithmAndUsage) {
  const Bytes aes = FromHex("2B7E151628AED2A6ABF7158809CF4F3C");
  // The usage is a specific one and not the default, so that the value read back by
  // decryptdll_key_info is seen to come from this call. The export further down also shows that a
  // PIN usage does not stop the key bytes from being exported.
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
  // The buffer is one byte short of the 16-byte key. The length goes in as 15 and has to come back
  // as 16, so a host can allocate the right size and call again.
  std::size_t small_length = small.size();
  EXPECT_EQ(Dll().decryptdll_key_export(key.get(), small.data(), &small_length),
            DECRYPTDLL_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small_length, 16u);
  // The 0xEE fill makes a partial write visible: had the library copied the 15 bytes that fit
  // before refusing, the buffer would no longer equal its fill.
  EXPECT_EQ(small, Bytes(15, 0xEE));
}

TEST(InterfaceKeys, RefusalsAreNamedAndMakeNoHandle) {
  // 32 bytes are more than the longest length in the table, 20, so each case reads inside this
  // buffer whatever length it claims.
  const Bytes bytes(32, 0x11);
  struct Case {
    const char* name;
    int algorithm, usage;
    std::size_t length;
    int status;
  };
  // The lengths are wrong for the algorithm named with them, not wrong in themselves: 8 bytes
  // would make a DES key and 16 a Triple-DES one. The algorithm is thus not inferred from the
  // length. Lengths give DECRYPTDLL_ERROR_BAD_LENGTH, unknown algorithm or usage values
  // DECRYPTDLL_ERROR_BAD_ARGUMENT.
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
    // Declared anew for each case, so a handle left by one case cannot hide a wrong result in the
    // next. It starts as null and has to be null after the refusal, which leaves nothing to
    // destroy.
    decryptdll_key_t key = nullptr;
    EXPECT_EQ(Dll().decryptdll_key_create(&key, c.algorithm, c.usage, bytes.data(), c.length),
              c.status);
    EXPECT_EQ(key, nullptr);
  }
  decryptdll_key_t key = nullptr;
  // A null key pointer with a length of 16 is refused as an argument and not as a length, although
  // 16 is a valid AES length.
  EXPECT_EQ(Dll().decryptdll_key_create(&key, DECRYPTDLL_ALGORITHM_AES, 0, nullptr, 16),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_key_create(nullptr, DECRYPTDLL_ALGORITHM_AES, 0, bytes.data(), 16),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_key_info(nullptr, nullptr, nullptr, nullptr),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  // Destroying a null handle succeeds. The Handle destructor and the thread test at the end depend
  // on this, since both pass null for keys that were not made.
  EXPECT_EQ(Dll().decryptdll_key_destroy(nullptr), DECRYPTDLL_OK);
}

TEST(InterfaceKeys, StatusTexts) {
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_OK), "ok");
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_ERROR_BUFFER_TOO_SMALL), "buffer too small");
  EXPECT_STREQ(Dll().decryptdll_status_text(DECRYPTDLL_ERROR_VERIFICATION_FAILED),
               "verification failed");
  // A code outside the known ones still gives a text and not null. The batch tests put the same
  // number, 12345, into the status of each item before the call, so an item that was not processed
  // stands out.
  EXPECT_STREQ(Dll().decryptdll_status_text(12345), "unknown status");
}

TEST(InterfaceKeys, CheckValuesMatchThePublishedOnes) {
  for (const TestVector& v : LoadTestVectors("ciphers/key_check_value.txt")) {
    SCOPED_TRACE(v.Where());
    const std::string name = v.Get("Algorithm");
    const Bytes key_bytes = v.Bytes("Key"), expected = v.Bytes("Kcv");
    Handle key(AlgorithmOf(name, key_bytes), key_bytes);
    // The vector's Algorithm field chooses both the key's algorithm, through AlgorithmOf, and the
    // method. A name with AES and CMAC in it gives an AES key checked by CMAC, a name without CMAC
    // the legacy method.
    const int method =
        name.find("CMAC") != std::string::npos ? DECRYPTDLL_KCV_CMAC : DECRYPTDLL_KCV_LEGACY;
    Bytes kcv(16, 0);
    std::size_t length = kcv.size();
    // The length of the published value is passed as the length wanted, so a vector with a 3-byte
    // check value asks for 3 bytes. The 16-byte buffer holds a full AES block, the longest block
    // among these ciphers.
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
    // Algorithm 3 needs a double-length DES key, so its key is made as Triple-DES without asking
    // AlgorithmOf. For algorithm 1 an 8-byte key becomes a DES key and a longer one Triple-DES,
    // unless the name says AES.
    const bool three = name.find("MAC3") != std::string::npos;
    Handle key(three ? DECRYPTDLL_ALGORITHM_TDES : AlgorithmOf(name, key_bytes), key_bytes);
    const int algorithm =
        three ? DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3 : DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1;
    const int padding = static_cast<int>(v.Int("Padding"));
    Bytes mac(16);
    std::size_t length = mac.size();
    // The size of the published MAC is the size asked for, so truncated MACs are computed at their
    // own length. The buffer is larger than that, and the length written back is what the
    // comparison below trims to.
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), algorithm, padding, message.data(),
                                           message.size(), expected.size(), mac.data(), &length),
              DECRYPTDLL_OK);
    mac.resize(length);
    EXPECT_EQ(Hex(mac), Hex(expected));
    // Verification gets the same key, algorithm and padding as the computation. Its MAC length is
    // an input only, so it is passed by value and nothing is written back.
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), algorithm, padding, message.data(),
                                          message.size(), expected.data(), expected.size()),
              DECRYPTDLL_OK);
    Bytes wrong = expected;
    // Flipping the lowest bit of the last byte gives the smallest difference at the far end: a MAC
    // ending in 5A would end in 5B. A comparison that stopped before the last byte would accept
    // it.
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
    // The MAC size 0 leaves the length to the library, which reports it through length; it has to
    // match the length of the published tag. The padding argument is 0 because CMAC has its own
    // padding, while the ISO 9797-1 algorithms refuse padding 0 in RefusalsWriteNothing.
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_CMAC, 0, message.data(),
                                           message.size(), 0, tag.data(), &length),
              DECRYPTDLL_OK);
    tag.resize(length);
    EXPECT_EQ(Hex(tag), Hex(expected));
    // A truncated tag verifies; the same tag with a changed message does not.
    EXPECT_EQ(Dll().decryptdll_mac_verify(key.get(), DECRYPTDLL_MAC_CMAC, 0, message.data(),
                                          message.size(), expected.data(), 8),
              DECRYPTDLL_OK);
    // A zero byte is appended and not some other value because a MAC with plain zero padding can
    // be the same for a message and for that message followed by 00. CMAC marks the end of an
    // incomplete block, so the two must differ.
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
    // Skips the vectors whose key cannot be put in a handle, such as the 131-byte keys of the RFC.
    // They would fail when the key is created, before the HMAC is reached.
    if (key_bytes.size() > 64) continue;  // a handle holds at most 64 bytes
    Handle key(DECRYPTDLL_ALGORITHM_HMAC, key_bytes);
    Bytes mac(32);
    std::size_t length = mac.size();
    // The MAC size comes from the vector, so a truncated published MAC is computed at its own
    // length. The 32-byte buffer fits a full SHA-256 result.
    ASSERT_EQ(Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_HMAC_SHA256, 0, data.data(),
                                           data.size(), expected.size(), mac.data(), &length),
              DECRYPTDLL_OK);
    mac.resize(length);
    EXPECT_EQ(Hex(mac), Hex(expected));
  }
}

TEST(InterfaceMacs, RefusalsWriteNothing) {
  // The case table below stores the bare handles from get(), so these objects have to stay alive
  // until the loop over the table has ended.
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex("0123456789ABCDEFFEDCBA9876543210"));
  // The three 8-byte parts of this key are equal, yet algorithm 3 is expected to refuse it. The
  // refusal therefore follows from the 24-byte length and not from a comparison of the parts.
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
  // The limits on the MAC size are tested from both sides: 3 is below the smallest size, while 4
  // is accepted in the DUKPT MAC test, and 9 is one more than the 8-byte Triple-DES block. The
  // padding cases use 0 and 4 with otherwise valid arguments, so the padding is what decides.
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
    // The claimed capacity can be smaller than the real buffer, which is 16 bytes. In the case of
    // 7 for 8, a write past the claimed end would still land inside the vector and be seen as a
    // changed 0xEE byte.
    std::size_t length = c.buffer;
    EXPECT_EQ(Dll().decryptdll_mac_compute(c.key, c.algorithm, c.padding, message.data(),
                                           message.size(), c.mac_size, mac.data(), &length),
              c.status);
    EXPECT_EQ(mac, Bytes(16, 0xEE));
    // A buffer that is too small is the case in which a refusal does write one thing: the length
    // needed, here 8 after 7 was passed in.
    if (c.status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL) {
      EXPECT_EQ(length, c.mac_size);
    }
  }
}

// ---------------------------------------------------------------------------
// DUKPT

// The key a derivation made, exported and destroyed.
Bytes TakeKey(decryptdll_key_t key) {
  // The bytes are copied out before the key is destroyed, because the handle is not usable
  // afterwards. The caller's variable still holds the old value and has to be overwritten before
  // it is used again.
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
    // Starts at a value that stands for no match. A Variant code in the file that the table does
    // not know stops the test at the ASSERT below and is not derived as some other variant.
    int variant = -1;
    for (const auto& [code, value] : variants) {
      if (v.Int("Variant") == code) variant = value;
    }
    ASSERT_NE(variant, -1);
    const Bytes ksn = v.Bytes("Ksn");
    Handle bdk(DECRYPTDLL_ALGORITHM_TDES, v.Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
    decryptdll_key_t key = nullptr;
    // The library derives the initial key from the base key and the KSN itself on this route. The
    // same working key is derived again further down from an initial key made by a separate call,
    // so the two routes are compared through the published value.
    ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(&key, bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                              ksn.data(), ksn.size(), variant),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key")));

    // The same key from the device's initial key.
    Handle ipek;
    // The KSN is passed with the counter of the vector still in it. The initial key must not
    // depend on that counter, which is why one constant is the expected value for each vector of
    // the file.
    ASSERT_EQ(Dll().decryptdll_dukpt_initial_key(ipek.out(), bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                                 ksn.data(), ksn.size()),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(Export(ipek.get())), "6AC292FAA1315B4D858AB3A3D7D5933A");
    // key can be reused here because TakeKey has destroyed the key it held before. The base is now
    // the initial key, so the source argument has to change with it.
    ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(&key, ipek.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY,
                                              ksn.data(), ksn.size(), variant),
              DECRYPTDLL_OK);
    EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key")));
  }
}

TEST(InterfaceDukpt, RetailMacsUnderTheRequestAndResponseKeys) {
  // ANSI X9.19 MACs of ANSI X9.24-1 Annex A.4 under the MAC variants.
  const auto vectors = LoadTestVectors("ciphers/iso9797_mac.txt");
  // One block of the file carries the base key and the message that the DUKPT MAC vectors share;
  // it is recognised by its InitialKey field. The pointer refers into vectors, which is const and
  // outlives it.
  const TestVector* start = nullptr;
  for (const TestVector& v : vectors) {
    if (v.Has("InitialKey")) start = &v;
  }
  ASSERT_NE(start, nullptr);
  Handle bdk(DECRYPTDLL_ALGORITHM_TDES, start->Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
  const Bytes message = start->Bytes("Message");
  int checked = 0;
  for (const TestVector& v : vectors) {
    // Has is asked before Get, so blocks without an Algorithm field are passed over without
    // looking up a field they lack.
    if (!v.Has("Algorithm") || v.Get("Algorithm") != "X9.19-DUKPT") continue;
    SCOPED_TRACE(v.Where());
    const Bytes ksn = v.Bytes("Ksn");
    // Each vector holds two published MACs of the same message, one for each direction. The pair
    // ties the derivation variant to the field with its answer, so a swap of the request and
    // response keys would fail both comparisons.
    for (const auto& [variant, name] :
         {std::pair{DECRYPTDLL_TDES_DUKPT_MAC_REQUEST, "RequestMac"},
          std::pair{DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE, "ResponseMac"}}) {
      Handle key;
      ASSERT_EQ(Dll().decryptdll_dukpt_tdes_key(key.out(), bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                                ksn.data(), ksn.size(), variant),
                DECRYPTDLL_OK);
      Bytes mac(8);
      std::size_t length = mac.size();
      // ANSI X9.19 is algorithm 3 of ISO 9797-1 with padding method 1. The derived double-length
      // key is used as it is, and 4 of the 8 MAC bytes are asked for, the length of the published
      // values.
      ASSERT_EQ(
          Dll().decryptdll_mac_compute(key.get(), DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, 1,
                                       message.data(), message.size(), 4, mac.data(), &length),
          DECRYPTDLL_OK);
      mac.resize(length);
      EXPECT_EQ(Hex(mac), Hex(v.Bytes(name))) << name;
      ++checked;
    }
  }
  // Counts MACs and not vectors, two for each vector, so more than 40 means at least 21 vectors
  // were run. Without this a changed field name would filter out all vectors and the test would
  // pass without checking anything.
  EXPECT_GT(checked, 40);
}

TEST(InterfaceDukpt, AesKeysOfAnsiX9_24_3) {
  for (const char* file : {"dukpt/x9_24_3_aes128.txt", "dukpt/x9_24_3_aes256.txt"}) {
    const auto vectors = LoadTestVectors(file);
    // The first block of each file has to be the one with the base key, the key ID and the initial
    // key. The vectors after it bring only what changes, such as the counter and the working keys.
    ASSERT_TRUE(vectors[0].Has("Bdk")) << file;
    const Bytes id = vectors[0].Bytes("InitialKeyId");
    Handle bdk(DECRYPTDLL_ALGORITHM_AES, vectors[0].Bytes("Bdk"), DECRYPTDLL_USAGE_BDK);
    Bytes ksn = id;
    // An AES DUKPT KSN is an 8-byte initial key ID followed by a 4-byte counter. Growing the ID to
    // 12 bytes with zeros gives counter 0, which serves for the initial key because that key
    // depends on the ID alone.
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
      // Overwrites bytes 8 to 11 and leaves the ID in bytes 0 to 7. With ID 1234567890123456 and
      // Counter 00000003 the KSN becomes 123456789012345600000003. The buffer is reused between
      // vectors, so the counter field must be exactly four bytes long.
      std::copy(counter.begin(), counter.end(), ksn.begin() + 8);
      const std::string type = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
      // A vector without WorkingKeyType counts as AES-128, and so does a type other than AES256. A
      // file with further working key types would need a new branch here.
      const int working =
          type == "AES256" ? DECRYPTDLL_WORKING_KEY_AES256 : DECRYPTDLL_WORKING_KEY_AES128;
      for (const auto& [usage, name] : {std::pair{DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, "PinKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_MAC_GENERATION, "MacKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT, "DataKey"}}) {
        // A vector need not publish each kind of working key. The ones it lacks are passed over,
        // and there is no count at the end that would notice a file with none.
        if (!v.Has(name)) continue;
        // Each published key is derived twice, from the base key and from the initial key made
        // above. If only the second comparison fails, the fault is on the initial key route and
        // not in the working key derivation that both share.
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
  // These handles and the KSN vectors below are referred to by the case table through bare handles
  // and pointers, so they must not be moved or destroyed before the loop is done.
  Handle tdes_bdk(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk), DECRYPTDLL_USAGE_BDK);
  Handle aes_bdk(DECRYPTDLL_ALGORITHM_AES, FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1"),
                 DECRYPTDLL_USAGE_BDK);
  Handle pin_key(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 1), DECRYPTDLL_USAGE_PIN);
  // In the second KSN the counter is zero although the byte E0 is not: its three upper bits belong
  // to the device identifier, and only its lower five bits and the last two bytes form the 21-bit
  // counter.
  const Bytes ksn10 = FromHex(kTestKsn), ksn10_zero = FromHex("FFFF9876543210E00000");
  const Bytes ksn12 = FromHex("123456789012345600000001");
  // 0001FFFF has 17 one-bits, one more than the 16 that ANSI X9.24-3 allows in a counter. The KSN
  // is correct in length, so its bit count is the only thing wrong with it.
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
  // Most rows spoil one argument and leave the others valid, so the expected status names the
  // fault. The PIN key offered as a base key is an AES key of the right length and fails by its
  // usage alone. For the Triple-DES rows the last field is 0, since that call takes no working key
  // type.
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
    // One loop serves both functions. The field named usage is the variant for the Triple-DES call
    // and the key usage for the AES call.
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
  // The counter is the low 21 bits of E003FF, which is 0x0003FF. Ten one-bits are the most that
  // ANSI X9.24-1 allows, so this KSN is just valid and the one with 07FF, eleven one-bits, is not.
  const Bytes ksn = FromHex("FFFF9876543210E003FF");  // ten one-bits
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(ksn.data(), ksn.size()), DECRYPTDLL_OK);
  const Bytes eleven = FromHex("FFFF9876543210E007FF");
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(eleven.data(), eleven.size()), DECRYPTDLL_ERROR_KSN);
  EXPECT_EQ(Dll().decryptdll_dukpt_ksn_check(ksn.data(), 11), DECRYPTDLL_ERROR_BAD_LENGTH);
  // After a counter with ten one-bits a device adds its lowest one-bit.
  Bytes next(10);
  std::size_t length = next.size();
  uint64_t remaining = 0;
  // 0x3FF plus its lowest one-bit, 1, is 0x400. The counters in between, such as 0x401 after it,
  // are not skipped by this rule; it applies to the step out of a counter that has already ten
  // one-bits.
  ASSERT_EQ(
      Dll().decryptdll_dukpt_ksn_next(ksn.data(), ksn.size(), next.data(), &length, &remaining),
      DECRYPTDLL_OK);
  EXPECT_EQ(Hex(next), "FFFF9876543210E00400");
  EXPECT_GT(remaining, 0u);
  // 0x1FF800 has ten one-bits and its lowest is 0x800, so the next counter would be 0x200000,
  // which does not fit in 21 bits. The null pointer for the remaining count is not what is
  // refused: the status is the KSN error and not the bad argument one.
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
    // The PAN and the format are not read from the vector but set by the branch below, because the
    // two standards use one fixed PAN each for these examples.
    std::string pan;
    int format = 0;
    // A Ksn field marks the Triple-DES DUKPT examples. The blocks without one carry their AES PIN
    // key directly, so one loop covers both kinds and only the making of the key differs.
    if (v.Has("Ksn")) {
      // Format 0 under the Triple-DES DUKPT PIN key of the KSN.
      const Bytes ksn = v.Bytes("Ksn");
      ASSERT_EQ(
          Dll().decryptdll_dukpt_tdes_key(key.out(), tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                          ksn.data(), ksn.size(), DECRYPTDLL_TDES_DUKPT_PIN),
          DECRYPTDLL_OK);
      pan = "4012345678909";
    } else {
      // The temporary that holds the PinKey bytes lives until the end of the full expression,
      // which includes the call, so its data pointer may be passed here. It must not be kept for a
      // later statement.
      ASSERT_EQ(Dll().decryptdll_key_create(key.out(), DECRYPTDLL_ALGORITHM_AES,
                                            DECRYPTDLL_USAGE_PIN, v.Bytes("PinKey").data(), 16),
                DECRYPTDLL_OK);
      pan = "4111111111111111";
      format = 4;
    }
    // Enough for the longest PIN of 12 digits and its terminating zero.
    char pin[16];
    std::size_t length = sizeof(pin);
    ASSERT_EQ(Dll().decryptdll_pin_block_decipher(key.get(), format, pan.data(), pan.size(),
                                                  block.data(), block.size(), pin, &length),
              DECRYPTDLL_OK);
    EXPECT_STREQ(pin, "1234");
    // The length written back counts the terminating zero: four digits and one more byte give 5. A
    // caller that builds a string from pin and length has to subtract one.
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
      // The second half of the 16-byte plain PIN field of format 4 is random fill. Passing the
      // published fill back in removes the randomness, and only then can the enciphered block be
      // compared with the published one.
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
  // Guards against a file or field change that would leave the loop with nothing to check. It
  // counts both kinds of example together.
  EXPECT_GT(checked, 20);
}

TEST(InterfacePin, TranslationBetweenEveryFormatKeepsThePin) {
  // The keys differ in length as well as in value: three-key and two-key Triple-DES and AES-256.
  // The terminal key has the default usage, the zone keys the PIN usage, so translation is run
  // with both.
  Handle zone_tdes(DECRYPTDLL_ALGORITHM_TDES,
                   FromHex("0123456789ABCDEFFEDCBA98765432100123456789ABCDEF"),
                   DECRYPTDLL_USAGE_PIN);
  Handle terminal_tdes(DECRYPTDLL_ALGORITHM_TDES, FromHex("89E88CF7931444F334BD7547FC3F380C"));
  Handle zone_aes(DECRYPTDLL_ALGORITHM_AES,
                  FromHex("88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6"),
                  DECRYPTDLL_USAGE_PIN);
  const std::string pan = "4111111111111111", pin = "987654321";
  // For formats 0 to 3 the source is under the terminal key and the target under the zone key, so
  // the translation changes the key even when the format stays the same. Format 4 needs AES and
  // uses the one AES key on both sides, so 4 to 4 re-enciphers under the same key.
  auto key_for = [&](int format, bool target) {
    if (format == 4) return zone_aes.get();
    return target ? zone_tdes.get() : terminal_tdes.get();
  };
  for (int from = 0; from <= 4; ++from) {
    Bytes block(16);
    std::size_t block_length = block.size();
    // The length written back differs by format, 8 bytes for the Triple-DES blocks and 16 for
    // format 4. The block is cut to it below because the translation takes the exact block size as
    // an input.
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
      // Of the 25 pairs four are refused here, 0, 2, 3 and 4 into 1. The pair 1 into 1 goes on to
      // the comparison like the remaining 20.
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
      // The PIN is checked by deciphering the new block under the target key. With random fill in
      // some formats the block itself has no fixed expected value.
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
  // The same key bytes as tdes under another usage. The case that uses it would decipher correctly
  // if the usage were ignored, so the refusal can only come from the usage.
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
  // PAN 4012345678917 has a valid check digit but changes the last of the 12 digits mixed into the
  // block from 0 to 1. Undoing the mix then leaves E where the filler F belongs. PAN 4012345678900
  // has the right 12 digits, so only its check digit gives it away.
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
    // The claimed size is 4 in the last case, room for the digits of 1234 but not for the
    // terminating zero. The library has to answer with 5 and write nothing, while the real buffer
    // stays 16 bytes.
    std::size_t length = c.buffer;
    EXPECT_EQ(Dll().decryptdll_pin_block_decipher(c.key, c.format, c.pan.data(), c.pan.size(),
                                                  block.data(), block.size(), pin, &length),
              c.status);
    // Built with an explicit size, so all 16 bytes are compared and not just those up to a first
    // zero byte. A PIN byte written anywhere before the refusal would show.
    EXPECT_EQ(std::string(pin, sizeof(pin)), std::string(16, 'x'));
    if (c.status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL) {
      EXPECT_EQ(length, 5u);
    }
  }
  // A PIN of 3 or 13 digits, or with a letter, is not enciphered.
  for (const std::string pin : {"123", "1234567890123", "12a4"}) {
    // The lengths 3 and 13 are just outside the 4 to 12 digits that ISO 9564 allows, and 12a4 has
    // a valid length with a character that is not a digit.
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
  // The version letter of a key block fixes the cipher of the key that protects it: D and E are
  // the AES versions, A, B and C the Triple-DES ones. The cipher of the wrapped key is a separate
  // header field.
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
    // A block that the vector file gives as PublishedKeyBlock is used as printed and is expected
    // to be refused for its length further down. The other vectors have a KeyBlock field.
    const std::string block = v.Has("KeyBlock") ? v.Get("KeyBlock") : v.Get("PublishedKeyBlock");
    decryptdll_key_t key = nullptr;
    const int status =
        Dll().decryptdll_keyblock_unwrap(kbpk.get(), block.data(), block.size(), &key);
    const std::string example = v.Get("Example");
    // The conditions are applied in order and a later one replaces an earlier result. A version E
    // block with a key of more than 64 bytes matches two of them, and the last matching line
    // decides. A new exception has to be placed with that in mind.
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
    // The fixed header is 16 characters: version at 0, length at 1 to 4, key usage at 5 and 6,
    // algorithm at 7, mode of use at 8, key version at 9 and 10, exportability at 11, optional
    // block count at 12 and 13, reserved at 14 and 15. N at position 11 forbids the export that
    // TakeKey would try.
    if (block[11] != 'N') {
      EXPECT_EQ(Hex(TakeKey(key)), Hex(v.Bytes("Key"))) << example;
    } else {
      // A non-exportable key does not leave: its whole-block check value
      // shows it is the published one.
      Handle expected_key(AlgorithmOfKbpk(block[7] == 'A' ? 'D' : 'A', 0), v.Bytes("Key"));
      Bytes seen(16), wanted(16);
      std::size_t seen_length = seen.size(), wanted_length = wanted.size();
      // Asks for 8 bytes, the whole Triple-DES block, and not for the usual 3. This comparison
      // stands in for the key bytes themselves, so more bytes make a chance match less likely.
      ASSERT_EQ(Dll().decryptdll_key_check_value(key, DECRYPTDLL_KCV_LEGACY, 8, seen.data(),
                                                 &seen_length),
                DECRYPTDLL_OK);
      ASSERT_EQ(Dll().decryptdll_key_check_value(expected_key.get(), DECRYPTDLL_KCV_LEGACY, 8,
                                                 wanted.data(), &wanted_length),
                DECRYPTDLL_OK);
      EXPECT_EQ(seen, wanted) << example;
      // In this branch the key is not passed to TakeKey, so it is destroyed here.
      EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
    }
    ++unwrapped;
  }
  // Without a minimum the test could pass with each vector refused, since refused vectors leave
  // the loop before the key is compared.
  EXPECT_GE(unwrapped, 7);
}

TEST(InterfaceKeyBlocks, WrapUnwrapRewrapRoundTrips) {
  const Bytes tdes_kbpk = FromHex("89E88CF7931444F334BD7547FC3F380C");
  const Bytes aes_kbpk =
      FromHex("88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6");
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, tdes_kbpk, DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  Handle aes(DECRYPTDLL_ALGORITHM_AES, aes_kbpk, DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  const Bytes bdk_bytes = FromHex(kTestBdk);
  // Made with the default usage and not as a BDK. The BDK usage that the unwrapped key reports
  // below therefore comes from the B0 in the header and not from this handle.
  Handle bdk(DECRYPTDLL_ALGORITHM_TDES, bdk_bytes);
  // One header for each of the versions A to D. The D header announces one optional block by the
  // count 01. The block is KS with length 18, hexadecimal for 24 characters: 2 of ID, 2 of length
  // and 20 of value.
  for (const char* header : {"A0000B0TX00E0000", "B0000B0TX00E0000", "C0000B0TX00E0000",
                             "D0000B0TX00E0100KS1800604B120F9292800000"}) {
    SCOPED_TRACE(header);
    decryptdll_key_t kbpk = header[0] == 'D' ? aes.get() : tdes.get();
    char block[256];
    std::size_t length = sizeof(block);
    ASSERT_EQ(Dll().decryptdll_keyblock_wrap(kbpk, bdk.get(), header, std::strlen(header), block,
                                             &length),
              DECRYPTDLL_OK);
    // The length written back includes the terminating zero, while decryptdll_keyblock_unwrap
    // takes the number of characters. That is why length - 1 is passed to the unwrap and rewrap
    // calls below.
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
    // Uses the unwrapped key as a base key, so the usage derived from the header has to be
    // accepted by the DUKPT functions as well as reported.
    ASSERT_EQ(
        Dll().decryptdll_dukpt_tdes_key(pin_key.out(), unwrapped.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                        ksn.data(), ksn.size(), DECRYPTDLL_TDES_DUKPT_PIN),
        DECRYPTDLL_OK);
    EXPECT_EQ(Hex(Export(pin_key.get())), "042666B49184CF5C68DE9628D0397B36");
    // Not as a PIN key: the block says B0.
    char pin[16];
    std::size_t pin_length = sizeof(pin);
    const uint8_t zero[8] = {};
    // The block of zeros is not a valid PIN block, but the usage has to be refused before the
    // content matters. The status is the key usage error and not a format error.
    EXPECT_EQ(Dll().decryptdll_pin_block_decipher(unwrapped.get(), 0, "4012345678909", 13, zero, 8,
                                                  pin, &pin_length),
              DECRYPTDLL_ERROR_KEY_USAGE);
    // Re-wrapped under the other KBPK as version D, then unwrapped there.
    char again[256];
    std::size_t again_length = sizeof(again);
    // For the A, B and C headers this moves the key from the Triple-DES to the AES protection key.
    // In the D round kbpk is the AES key already, so the block is re-wrapped under the same key.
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
  // The field cases start from the valid header B0000P0TE00E0000 and change one field each, so the
  // status has to name that field. The AES key and the PIN usage cases keep that header and change
  // a handle. The short header ends after 12 of the 16 characters.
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
    // The length is still the capacity passed in, 256. Only a buffer that is too small makes a
    // call report a needed size, and none of these cases is refused for that.
    EXPECT_EQ(length, sizeof(block));
  }
}

TEST(InterfaceKeyBlocks, OptionalBlocksAndExportability) {
  const std::string block =
      "C0112B0TX12S0100KS1800604B120F929280000042B758A2400AB598AE37782823DAF0BA4BDB0DAFF349153"
      "45CA169AE1F976A429EB139E5";  // ANSI X9.143-2021 8.4.1
  // Two characters of ID and a terminating zero. The function takes no length for the ID, so the
  // caller has to provide this size.
  char id[3];
  char value[64];
  std::size_t length = sizeof(value);
  ASSERT_EQ(
      Dll().decryptdll_keyblock_optional_block(block.data(), block.size(), 0, id, value, &length),
      DECRYPTDLL_OK);
  EXPECT_STREQ(id, "KS");
  // The value comes back without its ID and length characters. The block says KS18, 24 characters
  // in hexadecimal, and 24 less the 4 of ID and length leaves the 20 compared here.
  EXPECT_STREQ(value, "00604B120F9292800000");
  // The first call replaced the capacity with the size it wrote, so it has to be set again before
  // the buffer is offered a second time.
  length = sizeof(value);
  // The index counts from 0 and the header announces one optional block, so index 1 is the first
  // one past the end.
  EXPECT_EQ(
      Dll().decryptdll_keyblock_optional_block(block.data(), block.size(), 1, id, value, &length),
      DECRYPTDLL_ERROR_BAD_ARGUMENT);
  // A key wrapped as non-exportable (N) is neither exported nor re-wrapped.
  Handle kbpk(DECRYPTDLL_ALGORITHM_TDES, FromHex("B8ED59E0A279A295E9F5ED7944FD06B9"),
              DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  Handle key(DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk));
  char wrapped[256];
  std::size_t wrapped_length = sizeof(wrapped);
  // The header P0TB00N0000 after the version and length reads: PIN key, Triple-DES, both
  // directions, key version 00, not exportable. The source key handle itself stays exportable; the
  // restriction goes with the block and the key unwrapped from it.
  ASSERT_EQ(Dll().decryptdll_keyblock_wrap(kbpk.get(), key.get(), "B0000P0TB00N0000", 16, wrapped,
                                           &wrapped_length),
            DECRYPTDLL_OK);
  Handle unwrapped;
  ASSERT_EQ(
      Dll().decryptdll_keyblock_unwrap(kbpk.get(), wrapped, wrapped_length - 1, unwrapped.out()),
      DECRYPTDLL_OK);
  Bytes out(64);
  std::size_t out_length = out.size();
  // The buffer of 64 bytes is large enough, so the refusal is due to the N in the header of the
  // block and not to the size.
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
  // Shows that the restriction is on letting the key out and not on using it: the same handle that
  // refuses the export still enciphers a PIN.
  EXPECT_EQ(Dll().decryptdll_pin_block_encipher(unwrapped.get(), 0, "1234", 4, "4012345678909", 13,
                                                nullptr, 0, pin_block.data(), &pin_block_length),
            DECRYPTDLL_OK);
}

TEST(InterfaceKeyBlocks, ComponentsCombineWithTheirCheckValues) {
  // Two Triple-DES components whose exclusive-or is the X9.24-1 test BDK.
  const Bytes first = FromHex("0123456789ABCDEF0123456789ABCDEF");
  const Bytes bdk = FromHex(kTestBdk);
  Bytes second(16);
  // first XOR (first XOR bdk) gives bdk, so the two components combine to the test key whatever
  // value the first has.
  for (std::size_t i = 0; i < 16; ++i) second[i] = static_cast<uint8_t>(first[i] ^ bdk[i]);
  // Computes a check value through a separate handle and decryptdll_key_check_value, so the values
  // given to and returned by decryptdll_key_combine are compared with another function and not
  // with themselves.
  auto kcv_of = [](const Bytes& bytes) {
    Handle key(DECRYPTDLL_ALGORITHM_TDES, bytes);
    Bytes kcv(3);
    std::size_t length = kcv.size();
    EXPECT_EQ(
        Dll().decryptdll_key_check_value(key.get(), DECRYPTDLL_KCV_LEGACY, 3, kcv.data(), &length),
        DECRYPTDLL_OK);
    return kcv;
  };
  // The components lie one after another in one buffer, and so do their check values: 2 times 16
  // bytes here and 2 times 3 bytes in checks. The call below is told the size of one component,
  // 16, and the count, 2, and has to split both buffers in the same order.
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
  // kcv_of returns 3 bytes, so this also fixes the length of the returned check value: it has the
  // size given for the check values of the components.
  EXPECT_EQ(kcv, kcv_of(bdk));
  // A wrong check value on the second component is refused.
  checks.back() ^= 0x01;
  decryptdll_key_t none = nullptr;
  // The successful call changed this length to the size of the check value it wrote, so it is set
  // anew before the next call reads it as a capacity.
  kcv_length = 16;
  EXPECT_EQ(Dll().decryptdll_key_combine(&none, DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK,
                                         components.data(), 16, 2, checks.data(), 3,
                                         DECRYPTDLL_KCV_LEGACY, kcv.data(), &kcv_length),
            DECRYPTDLL_ERROR_VERIFICATION_FAILED);
  EXPECT_EQ(none, nullptr);
  // The component size is valid and no check values are passed, so the count of 1 is what is
  // refused. One component would be the whole key and not a share of it.
  EXPECT_EQ(Dll().decryptdll_key_combine(&none, DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK,
                                         components.data(), 16, 1, nullptr, 0,
                                         DECRYPTDLL_KCV_LEGACY, kcv.data(), &kcv_length),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Data

Bytes RandomBytes(std::size_t length) {
  Bytes bytes(length);
  // The data pointer of an empty vector may be null, so no random bytes are requested for length
  // 0. RAND_bytes returns 1 on success and takes an int, which is enough for the small sizes used
  // here.
  if (length != 0) {
    EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(length)), 1);
  }
  return bytes;
}

// One call of decryptdll_data_encipher or decryptdll_data_decipher into a
// buffer of |capacity| bytes filled with 0xEE; |iv| null passes no IV.
struct DataOutcome {
  int status = 0;
  Bytes out;
  // Starts as the capacity and ends as whatever the library left there, so a refusal that does not
  // touch it can be told from one that reports a needed size.
  std::size_t out_len = 0;
};

// Keeps the whole buffer, including the part beyond out_len, so that callers can see both what was
// written and what was left at 0xEE. It checks nothing itself: the refusal tests need the failing
// status as much as the others need the good one.
DataOutcome RunData(bool encipher, decryptdll_key_t key, int mode, const Bytes* iv, const Bytes& in,
                    std::size_t capacity) {
  DataOutcome outcome;
  outcome.out.assign(capacity, 0xEE);
  outcome.out_len = capacity;
  // The two functions have the same parameters, so one pointer type holds either and a single call
  // below serves both directions.
  auto* call = encipher ? Dll().decryptdll_data_encipher : Dll().decryptdll_data_decipher;
  // A null iv is passed as a null pointer with length 0, which the library takes as no IV. A null
  // pointer with a length other than 0 is a bad argument, which RefusalsWriteNothing calls for
  // directly.
  outcome.status =
      call(key, mode, iv == nullptr ? nullptr : iv->data(), iv == nullptr ? 0 : iv->size(),
           in.data(), in.size(), outcome.out.data(), &outcome.out_len);
  return outcome;
}

TEST(InterfaceData, PublishedVectorsBothWaysInAndOutOfPlace) {
  int checked = 0;
  for (const char* file : {"ciphers/des.txt", "ciphers/aes.txt"}) {
    for (const TestVector& v : LoadTestVectors(file)) {
      // The files also hold blocks for other modes and purposes. Only ECB and CBC exist in this
      // interface, so the rest are passed over; the count at the end ensures that enough remain.
      if (!v.Has("Mode") || (v.Get("Mode") != "ECB" && v.Get("Mode") != "CBC")) continue;
      if (!v.Has("Plaintext") || !v.Has("Ciphertext")) continue;
      SCOPED_TRACE(v.Where());
      const Bytes key = v.Bytes("Key"), plain = v.Bytes("Plaintext");
      const Bytes cipher = v.Bytes("Ciphertext");
      // The file decides between AES and DES, since a 16-byte key fits AES-128 and two-key
      // Triple-DES alike. Within the DES file the length is enough: 8 bytes are single DES and
      // longer keys Triple-DES.
      const int algorithm = std::string(file) == "ciphers/aes.txt" ? DECRYPTDLL_ALGORITHM_AES
                            : key.size() == 8                      ? DECRYPTDLL_ALGORITHM_DES
                                                                   : DECRYPTDLL_ALGORITHM_TDES;
      const int mode = v.Get("Mode") == "ECB" ? DECRYPTDLL_MODE_ECB : DECRYPTDLL_MODE_CBC;
      const Bytes iv = v.Has("Iv") ? v.Bytes("Iv") : Bytes();
      // An IV is passed for CBC alone, because ECB with an IV is refused with
      // DECRYPTDLL_ERROR_BAD_LENGTH. A CBC vector without an IV runs with none, which means a
      // block of zeros.
      const Bytes* iv_given = mode == DECRYPTDLL_MODE_CBC && !iv.empty() ? &iv : nullptr;
      Handle handle(algorithm, key, DECRYPTDLL_USAGE_DATA);
      DataOutcome out = RunData(true, handle.get(), mode, iv_given, plain, plain.size());
      ASSERT_EQ(out.status, DECRYPTDLL_OK);
      EXPECT_EQ(Hex(out.out), Hex(cipher));
      EXPECT_EQ(out.out_len, plain.size());
      out = RunData(false, handle.get(), mode, iv_given, cipher, cipher.size());
      ASSERT_EQ(out.status, DECRYPTDLL_OK);
      EXPECT_EQ(Hex(out.out), Hex(plain));
      // In place: the output buffer is the input.
      for (const bool encipher : {true, false}) {
        // The buffer starts as a copy of the input and is passed as input and output at once. CBC
        // deciphering is the sensitive case: each ciphertext block is still needed for the next
        // block after its place has been overwritten with clear data.
        Bytes buffer = encipher ? plain : cipher;
        std::size_t length = buffer.size();
        auto* call = encipher ? Dll().decryptdll_data_encipher : Dll().decryptdll_data_decipher;
        ASSERT_EQ(call(handle.get(), mode, iv_given ? iv.data() : nullptr, iv_given ? iv.size() : 0,
                       buffer.data(), buffer.size(), buffer.data(), &length),
                  DECRYPTDLL_OK);
        EXPECT_EQ(Hex(buffer), Hex(encipher ? cipher : plain));
      }
      ++checked;
    }
  }
  EXPECT_GE(checked, 8);
}

TEST(InterfaceData, AgreesWithOpenSslOnRandomData) {
  // Single DES is checked against OpenSSL's three-key Triple-DES with
  // K1 = K2 = K3, which reduces to one DES pass.
  struct Case {
    const char* name;
    int algorithm;
    std::size_t key_length;
    int mode;
    const char* openssl;
    std::size_t block;
  };
  const Case cases[] = {
      {"AES-128 ECB", DECRYPTDLL_ALGORITHM_AES, 16, DECRYPTDLL_MODE_ECB, "AES-128-ECB", 16},
      {"AES-192 ECB", DECRYPTDLL_ALGORITHM_AES, 24, DECRYPTDLL_MODE_ECB, "AES-192-ECB", 16},
      {"AES-256 ECB", DECRYPTDLL_ALGORITHM_AES, 32, DECRYPTDLL_MODE_ECB, "AES-256-ECB", 16},
      {"AES-128 CBC", DECRYPTDLL_ALGORITHM_AES, 16, DECRYPTDLL_MODE_CBC, "AES-128-CBC", 16},
      {"AES-192 CBC", DECRYPTDLL_ALGORITHM_AES, 24, DECRYPTDLL_MODE_CBC, "AES-192-CBC", 16},
      {"AES-256 CBC", DECRYPTDLL_ALGORITHM_AES, 32, DECRYPTDLL_MODE_CBC, "AES-256-CBC", 16},
      {"two-key Triple-DES ECB", DECRYPTDLL_ALGORITHM_TDES, 16, DECRYPTDLL_MODE_ECB, "DES-EDE-ECB",
       8},
      {"two-key Triple-DES CBC", DECRYPTDLL_ALGORITHM_TDES, 16, DECRYPTDLL_MODE_CBC, "DES-EDE-CBC",
       8},
      {"three-key Triple-DES ECB", DECRYPTDLL_ALGORITHM_TDES, 24, DECRYPTDLL_MODE_ECB,
       "DES-EDE3-ECB", 8},
      {"three-key Triple-DES CBC", DECRYPTDLL_ALGORITHM_TDES, 24, DECRYPTDLL_MODE_CBC,
       "DES-EDE3-CBC", 8},
      {"single DES ECB", DECRYPTDLL_ALGORITHM_DES, 8, DECRYPTDLL_MODE_ECB, "DES-EDE3-ECB", 8},
      {"single DES CBC", DECRYPTDLL_ALGORITHM_DES, 8, DECRYPTDLL_MODE_CBC, "DES-EDE3-CBC", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One block has no chaining, three blocks have a little, and 64 blocks make a longer run in
    // which a faster path for many blocks can come into play. Each size gets its own random key,
    // data and IV.
    for (const std::size_t blocks : {1u, 3u, 64u}) {
      const Bytes key = RandomBytes(c.key_length);
      Bytes openssl_key = key;
      // Appends the 8-byte key twice, which gives the 24 bytes that the three-key cipher name
      // expects. Enciphering, deciphering and enciphering under one key leaves a single DES
      // encipherment.
      if (c.algorithm == DECRYPTDLL_ALGORITHM_DES) {
        openssl_key.insert(openssl_key.end(), key.begin(), key.end());
        openssl_key.insert(openssl_key.end(), key.begin(), key.end());
      }
      const Bytes plain = RandomBytes(blocks * c.block), iv = RandomBytes(c.block);
      const bool cbc = c.mode == DECRYPTDLL_MODE_CBC;
      Handle handle(c.algorithm, key);
      // The result of OpenSSL serves as the expected ciphertext and then as the input of the
      // deciphering call, so the two directions are checked against it separately. An error that
      // cancels out between the library's own two functions would still be found.
      const Bytes expected = decryptdll::test::reference::Cipher(c.openssl, openssl_key,
                                                                 cbc ? iv : Bytes(), plain, true);
      DataOutcome out =
          RunData(true, handle.get(), c.mode, cbc ? &iv : nullptr, plain, plain.size());
      ASSERT_EQ(out.status, DECRYPTDLL_OK);
      EXPECT_EQ(Hex(out.out), Hex(expected));
      out = RunData(false, handle.get(), c.mode, cbc ? &iv : nullptr, expected, expected.size());
      ASSERT_EQ(out.status, DECRYPTDLL_OK);
      EXPECT_EQ(Hex(out.out), Hex(plain));
      if (cbc) {
        // No IV: a block of zeros, as OpenSSL's empty IV here.
        const Bytes zero_iv =
            decryptdll::test::reference::Cipher(c.openssl, openssl_key, Bytes(), plain, true);
        // The capacity is 5 bytes larger than the data, so out_len has to come back as the size of
        // the data and not stay at the capacity. The comparison below is limited to the data
        // because the 5 spare bytes still hold the fill.
        out = RunData(true, handle.get(), c.mode, nullptr, plain, plain.size() + 5);
        ASSERT_EQ(out.status, DECRYPTDLL_OK);
        EXPECT_EQ(out.out_len, plain.size());
        EXPECT_EQ(Hex(Bytes(out.out.begin(), out.out.begin() + plain.size())), Hex(zero_iv));
        out = RunData(false, handle.get(), c.mode, nullptr, zero_iv, zero_iv.size());
        EXPECT_EQ(Hex(out.out), Hex(plain));
      }
    }
    // No data at all is a whole number of blocks too.
    Handle handle(c.algorithm, RandomBytes(c.key_length));
    // The capacity of 4 is less than one block, so it would be too small if a padding block were
    // added to empty input. Success with a length of 0 shows that none is.
    const DataOutcome empty = RunData(true, handle.get(), c.mode, nullptr, Bytes(), 4);
    EXPECT_EQ(empty.status, DECRYPTDLL_OK);
    EXPECT_EQ(empty.out_len, 0u);
  }
}

TEST(InterfaceData, RefusalsWriteNothing) {
  // The bare handles and the addresses of the vectors below go into the case table, so these
  // objects have to stay in scope until the loop is done.
  Handle aes(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 0x21), DECRYPTDLL_USAGE_DATA);
  Handle tdes(DECRYPTDLL_ALGORITHM_TDES, Bytes(16, 0x23));
  Handle pin(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 0x25), DECRYPTDLL_USAGE_PIN);
  Handle encrypt_only(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 0x27), DECRYPTDLL_USAGE_DATA_ENCRYPT);
  Handle decrypt_only(DECRYPTDLL_ALGORITHM_AES, Bytes(16, 0x29), DECRYPTDLL_USAGE_DATA_DECRYPT);
  Handle hmac(DECRYPTDLL_ALGORITHM_HMAC, Bytes(20, 0x2B));
  const Bytes data32(32, 0x31), data15(15, 0x33), data12(12, 0x35);
  const Bytes iv16(16, 0x37), iv8(8, 0x39), iv15(15, 0x3B);
  struct Case {
    const char* name;
    bool encipher;
    decryptdll_key_t key;
    int mode;
    const Bytes* iv;
    const Bytes* in;
    std::size_t capacity;
    int status;
  };
  // The cases separate near misses: data one byte or four bytes short of a block, an IV of the
  // wrong block size for its cipher, a buffer of 31 for 32. The encrypt-only and decrypt-only keys
  // are offered in the opposite direction, and their own direction is checked after the loop.
  const Case cases[] = {
      {"mode 0", true, aes.get(), 0, nullptr, &data32, 32, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"mode 3", false, aes.get(), 3, nullptr, &data32, 32, DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"no key", true, nullptr, DECRYPTDLL_MODE_ECB, nullptr, &data32, 32,
       DECRYPTDLL_ERROR_BAD_ARGUMENT},
      {"AES data of 15 bytes", true, aes.get(), DECRYPTDLL_MODE_ECB, nullptr, &data15, 32,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"Triple-DES data of 12 bytes", false, tdes.get(), DECRYPTDLL_MODE_CBC, nullptr, &data12, 32,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"AES CBC with an 8-byte IV", true, aes.get(), DECRYPTDLL_MODE_CBC, &iv8, &data32, 32,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"AES CBC with a 15-byte IV", false, aes.get(), DECRYPTDLL_MODE_CBC, &iv15, &data32, 32,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"Triple-DES CBC with a 16-byte IV", true, tdes.get(), DECRYPTDLL_MODE_CBC, &iv16, &data32,
       32, DECRYPTDLL_ERROR_BAD_LENGTH},
      {"ECB with an IV", true, aes.get(), DECRYPTDLL_MODE_ECB, &iv16, &data32, 32,
       DECRYPTDLL_ERROR_BAD_LENGTH},
      {"a buffer one byte short", false, aes.get(), DECRYPTDLL_MODE_CBC, &iv16, &data32, 31,
       DECRYPTDLL_ERROR_BUFFER_TOO_SMALL},
      {"a PIN key", true, pin.get(), DECRYPTDLL_MODE_ECB, nullptr, &data32, 32,
       DECRYPTDLL_ERROR_KEY_USAGE},
      {"an encrypt-only key deciphering", false, encrypt_only.get(), DECRYPTDLL_MODE_ECB, nullptr,
       &data32, 32, DECRYPTDLL_ERROR_KEY_USAGE},
      {"a decrypt-only key enciphering", true, decrypt_only.get(), DECRYPTDLL_MODE_ECB, nullptr,
       &data32, 32, DECRYPTDLL_ERROR_KEY_USAGE},
      {"an HMAC key", true, hmac.get(), DECRYPTDLL_MODE_ECB, nullptr, &data32, 32,
       DECRYPTDLL_ERROR_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataOutcome out = RunData(c.encipher, c.key, c.mode, c.iv, *c.in, c.capacity);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.out, Bytes(c.capacity, 0xEE));
    // A buffer that is too small gets the size needed, 32, in place of the 31 passed in. The other
    // refusals leave the capacity as it was.
    EXPECT_EQ(out.out_len,
              c.status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL ? c.in->size() : c.capacity);
  }
  // The one-direction keys serve their direction.
  EXPECT_EQ(RunData(true, encrypt_only.get(), DECRYPTDLL_MODE_ECB, nullptr, data32, 32).status,
            DECRYPTDLL_OK);
  EXPECT_EQ(RunData(false, decrypt_only.get(), DECRYPTDLL_MODE_ECB, nullptr, data32, 32).status,
            DECRYPTDLL_OK);
  // Null pointers with lengths, and no length to write back.
  Bytes out(32);
  std::size_t length = out.size();
  EXPECT_EQ(Dll().decryptdll_data_encipher(aes.get(), DECRYPTDLL_MODE_ECB, nullptr, 0, nullptr, 32,
                                           out.data(), &length),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  // A null IV with length 0 means an IV of zeros and is accepted, but here a length of 16 claims
  // an IV that is not there. Treating it as no IV would hide the mistake of the host.
  EXPECT_EQ(Dll().decryptdll_data_encipher(aes.get(), DECRYPTDLL_MODE_CBC, nullptr, 16,
                                           data32.data(), 32, out.data(), &length),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_data_decipher(aes.get(), DECRYPTDLL_MODE_ECB, nullptr, 0,
                                           data32.data(), 32, out.data(), nullptr),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(Dll().decryptdll_data_decipher(aes.get(), DECRYPTDLL_MODE_ECB, nullptr, 0,
                                           data32.data(), 32, nullptr, &length),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
  // out was created filled with zeros, so it must still hold zeros after the calls above that were
  // given its address.
  EXPECT_EQ(out, Bytes(32, 0));
}

TEST(InterfaceData, KeyBlockModesOfUseChooseTheDirection) {
  // ANSI X9.143 D0 keys: mode E enciphers only, D deciphers only, B and N
  // both.
  Handle kbpk(DECRYPTDLL_ALGORITHM_AES, RandomBytes(32), DECRYPTDLL_USAGE_KEY_ENCRYPTION);
  // The data key has the default usage, so the limits seen after unwrapping come from the mode of
  // use in the header and not from this handle.
  Handle data_key(DECRYPTDLL_ALGORITHM_AES, RandomBytes(16));
  const Bytes data(32, 0x41);
  for (const auto& [mode, enciphers, deciphers] :
       {std::tuple{'E', true, false}, std::tuple{'D', false, true}, std::tuple{'B', true, true},
        std::tuple{'N', true, true}}) {
    SCOPED_TRACE(std::string("mode of use ") + mode);
    std::string header = "D0000D0A?00E0000";
    // Position 8 of the header is the mode of use. The ? there only holds the place and is
    // replaced in each round, before the header is passed to the library.
    header[8] = mode;
    char block[256];
    std::size_t block_len = sizeof(block);
    ASSERT_EQ(Dll().decryptdll_keyblock_wrap(kbpk.get(), data_key.get(), header.data(),
                                             header.size(), block, &block_len),
              DECRYPTDLL_OK);
    Handle unwrapped;
    ASSERT_EQ(Dll().decryptdll_keyblock_unwrap(kbpk.get(), block, block_len - 1, unwrapped.out()),
              DECRYPTDLL_OK);
    // Both directions are tried for each mode, the forbidden ones with the same data and buffer as
    // the allowed ones, so the status can differ for the mode of use alone.
    EXPECT_EQ(RunData(true, unwrapped.get(), DECRYPTDLL_MODE_ECB, nullptr, data, 32).status,
              enciphers ? DECRYPTDLL_OK : DECRYPTDLL_ERROR_KEY_USAGE);
    EXPECT_EQ(RunData(false, unwrapped.get(), DECRYPTDLL_MODE_ECB, nullptr, data, 32).status,
              deciphers ? DECRYPTDLL_OK : DECRYPTDLL_ERROR_KEY_USAGE);
  }
}

// ---------------------------------------------------------------------------
// Batches: every item's status and outputs are the single calls' for it.

// A KSN of the ANSI X9.24-1 test device with a 21-bit |counter|, and one of
// the ANSI X9.24-3 test device with a 32-bit |counter|.
Bytes TdesKsn(uint32_t counter) {
  // The byte E0 at index 7 holds the last three device bits, so the top five counter bits are
  // added with OR while the last two bytes are set outright. Counter 0x1FF800 gives 1F, F8 and 00,
  // and the KSN FFFF9876543210FFF800. Bits above the 21st are cut off by the mask.
  Bytes ksn = FromHex("FFFF9876543210E00000");
  ksn[7] |= static_cast<uint8_t>((counter >> 16) & 0x1F);
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
  return ksn;
}

Bytes AesKsn(uint32_t counter) {
  Bytes ksn = FromHex("1234567890123456");
  // Appends the counter with its highest byte first: 0x0001FFFF becomes 00 01 FF FF. The result is
  // 12 bytes long, and this length is what marks a request as AES DUKPT.
  for (int shift = 24; shift >= 0; shift -= 8)
    ksn.push_back(static_cast<uint8_t>(counter >> shift));
  return ksn;
}

// The base keys of the batch cases.
struct BatchKeys {
  // Owns the keys that the case tables refer to by bare handle. A BatchKeys object has to be
  // declared before the tables built from it and outlive them, as it does in the tests below.
  Handle tdes_bdk{DECRYPTDLL_ALGORITHM_TDES, FromHex(kTestBdk), DECRYPTDLL_USAGE_BDK};
  Handle aes128_bdk{DECRYPTDLL_ALGORITHM_AES, FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1"),
                    DECRYPTDLL_USAGE_BDK};
  Handle aes192_bdk{DECRYPTDLL_ALGORITHM_AES,
                    FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210"),
                    DECRYPTDLL_USAGE_BDK};
  Handle aes256_bdk{DECRYPTDLL_ALGORITHM_AES,
                    FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1"),
                    DECRYPTDLL_USAGE_BDK};
  // Has no use as a base key: it is in the tables to be refused for its MAC usage.
  Handle mac_key{DECRYPTDLL_ALGORITHM_TDES, Bytes(16, 0x5A), DECRYPTDLL_USAGE_MAC};
  Handle tdes_ipek;
  Handle aes_initial_key;
  BatchKeys() {
    // Counter 0 serves here because the initial key does not depend on the counter. A working key
    // for the same Triple-DES KSN would be refused with DECRYPTDLL_ERROR_KSN.
    const Bytes tdes = TdesKsn(0), aes = AesKsn(0);
    EXPECT_EQ(Dll().decryptdll_dukpt_initial_key(tdes_ipek.out(), tdes_bdk.get(),
                                                 DECRYPTDLL_DUKPT_FROM_BDK, tdes.data(), 10),
              DECRYPTDLL_OK);
    EXPECT_EQ(Dll().decryptdll_dukpt_initial_key(aes_initial_key.out(), aes128_bdk.get(),
                                                 DECRYPTDLL_DUKPT_FROM_BDK, aes.data(), 12),
              DECRYPTDLL_OK);
  }
};

// The request of a case; |null_ksn| passes no KSN with its length.
struct KeyCase {
  std::string name;
  // Not owned: the handle belongs to the BatchKeys object that the case was built from, and it may
  // be null in the cases without a base key.
  decryptdll_key_t base;
  int source;
  Bytes ksn;
  int key;
  int type;
  bool null_ksn = false;
};

decryptdll_dukpt_key_request RequestOf(const KeyCase& c) {
  // The request points into c.ksn, so the case must stay where it is for as long as the request is
  // in use. The order of the values follows the fields of decryptdll_dukpt_key_request. With
  // null_ksn the length still goes along, which is the mismatch that those cases are about.
  return {c.base, c.source, c.null_ksn ? nullptr : c.ksn.data(), c.ksn.size(), c.key, c.type};
}

// The single call of a request: decryptdll_dukpt_tdes_key for a 10-byte KSN,
// decryptdll_dukpt_aes_key otherwise. The caller destroys |*key|.
int SingleDerivation(const decryptdll_dukpt_key_request& r, int key, decryptdll_key_t* out) {
  *out = nullptr;
  // The KSN length alone picks the function, so lengths of 11 and 13 go to the AES call and get
  // its refusal. The selector is passed apart from the request because PIN items ignore the one in
  // it and use PinKeyOf.
  return r.ksn_len == 10
             ? Dll().decryptdll_dukpt_tdes_key(out, r.base_key, r.source, r.ksn, r.ksn_len, key)
             : Dll().decryptdll_dukpt_aes_key(out, r.base_key, r.source, r.ksn, r.ksn_len, key,
                                              r.working_key_type);
}

// What a key handle holds: its bytes, algorithm and usage.
struct KeyFacts {
  Bytes bytes;
  int algorithm = 0, usage = 0;
  // The generated comparison covers the bytes, the algorithm and the usage. Two keys with equal
  // bytes but a different usage are not equal, so a batch that loses the usage of a derived key is
  // found.
  bool operator==(const KeyFacts&) const = default;
};

KeyFacts FactsOf(decryptdll_key_t key) {
  KeyFacts facts;
  facts.bytes = Export(key);
  EXPECT_EQ(Dll().decryptdll_key_info(key, &facts.algorithm, &facts.usage, nullptr), DECRYPTDLL_OK);
  return facts;
}

// Mixed requests, good and bad, Triple-DES and AES.
std::vector<KeyCase> KeyCases(const BatchKeys& k) {
  std::vector<KeyCase> cases;
  const int tdes_variants[] = {DECRYPTDLL_TDES_DUKPT_PIN,
                               DECRYPTDLL_TDES_DUKPT_MAC_REQUEST,
                               DECRYPTDLL_TDES_DUKPT_MAC_RESPONSE,
                               DECRYPTDLL_TDES_DUKPT_DATA_REQUEST,
                               DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE,
                               DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY,
                               DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE_ONE_WAY,
                               DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY};
  // Counters of 1, 8 and 10 one-bits (the most ANSI X9.24-1 allows).
  const uint32_t tdes_counters[] = {0x000001, 0x100000, 0x0000FF, 0x0003FF, 0x1FF800};
  // A running index over both loops: each of the five counters gets the next three variants. The
  // first counter gets entries 0 to 2, the second 3 to 5, the third 6, 7 and 0. The 15 cases
  // together reach each of the eight variants without a full product of counters and variants.
  int n = 0;
  for (const uint32_t counter : tdes_counters) {
    for (int i = 0; i < 3; ++i) {
      const int variant = tdes_variants[n++ % 8];
      cases.push_back({"Triple-DES BDK counter " + std::to_string(counter) + " variant " +
                           std::to_string(variant),
                       k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(counter), variant, 0});
    }
  }
  // The single cases from here on state no expected result. The test takes it from the single call
  // for the same request, so a row needs only a name and its arguments.
  cases.push_back({"Triple-DES IPEK", k.tdes_ipek.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY,
                   TdesKsn(0x3FF), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  cases.push_back({"Triple-DES counter 0", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(0),
                   DECRYPTDLL_TDES_DUKPT_PIN, 0});
  // 0x7FF has eleven one-bits, one more than the 0x3FF of the case with the initial key.
  cases.push_back({"Triple-DES 11 one-bits", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                   TdesKsn(0x7FF), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  cases.push_back({"Triple-DES legacy source", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK_LEGACY,
                   TdesKsn(1), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  cases.push_back(
      {"Triple-DES variant 9", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1), 9, 0});
  cases.push_back({"Triple-DES no base key", nullptr, DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1),
                   DECRYPTDLL_TDES_DUKPT_PIN, 0});
  // The MAC key has the right algorithm and a valid length for a base key, so its usage is the
  // only thing against it.
  cases.push_back({"Triple-DES MAC key as BDK", k.mac_key.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                   TdesKsn(1), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  cases.push_back({"Triple-DES BDK as initial key", k.tdes_bdk.get(),
                   DECRYPTDLL_DUKPT_FROM_INITIAL_KEY, TdesKsn(1), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  // The 10-byte KSN sends this AES key to the Triple-DES derivation. The counterpart further down
  // pairs a Triple-DES base key with a 12-byte KSN.
  cases.push_back({"AES BDK with a 10-byte KSN", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                   TdesKsn(1), DECRYPTDLL_TDES_DUKPT_PIN, 0});
  // The last value sets null_ksn: the pointer is null while the length remains 10, so the request
  // is still recognised as a Triple-DES one.
  cases.push_back({"Triple-DES no KSN", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1),
                   DECRYPTDLL_TDES_DUKPT_PIN, 0, true});

  const int aes_usages[] = {
      DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,   DECRYPTDLL_AES_DUKPT_MAC_GENERATION,
      DECRYPTDLL_AES_DUKPT_MAC_VERIFICATION, DECRYPTDLL_AES_DUKPT_MAC_BOTH,
      DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT,     DECRYPTDLL_AES_DUKPT_DATA_DECRYPT,
      DECRYPTDLL_AES_DUKPT_DATA_BOTH,        DECRYPTDLL_AES_DUKPT_KEY_ENCRYPTION};
  // Counters of 1, 8 and 16 one-bits (the most ANSI X9.24-3 allows).
  const uint32_t aes_counters[] = {0x00000001, 0x80000000, 0x000000FF, 0x0000FFFF, 0xFFFF0000};
  // The index starts again for the AES cases and keeps running across the three base keys. It is
  // reduced by 5 for the counters and by 8 for the usages; as these have no common factor, a pair
  // of counter and usage returns only after 40 cases.
  n = 0;
  for (const auto& [bdk, size] :
       {std::pair{k.aes128_bdk.get(), 128}, std::pair{k.aes192_bdk.get(), 192},
        std::pair{k.aes256_bdk.get(), 256}}) {
    // Runs over the whole range of working key types for each base key, also those stronger than
    // the base key. Such a request is refused, as an AES-256 key from an AES-128 base key is in
    // RefusalsAreNamed, so this loop yields good and bad cases.
    for (int type = DECRYPTDLL_WORKING_KEY_TDES2; type <= DECRYPTDLL_WORKING_KEY_AES256; ++type) {
      const uint32_t counter = aes_counters[n % 5];
      // The index is advanced here and not in the line before, so the counter and the usage of one
      // case come from the same value of n.
      const int usage = aes_usages[n++ % 8];
      cases.push_back({"AES-" + std::to_string(size) + " BDK type " + std::to_string(type) +
                           " usage " + std::to_string(usage) + " counter " +
                           std::to_string(counter),
                       bdk, DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(counter), usage, type});
    }
    cases.push_back({"AES-" + std::to_string(size) + " legacy source", bdk,
                     DECRYPTDLL_DUKPT_FROM_BDK_LEGACY, AesKsn(0xFF),
                     DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128});
  }
  cases.push_back({"AES initial key", k.aes_initial_key.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY,
                   AesKsn(0xFFFF), DECRYPTDLL_AES_DUKPT_DATA_DECRYPT,
                   DECRYPTDLL_WORKING_KEY_AES128});
  cases.push_back({"AES counter 0", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(0),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128});
  cases.push_back({"AES 17 one-bits", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                   AesKsn(0x0001FFFF), DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                   DECRYPTDLL_WORKING_KEY_AES128});
  for (const std::size_t length : {11u, 13u}) {
    Bytes ksn = AesKsn(1);
    // Cuts the 12-byte KSN to 11 bytes or extends it by a zero byte to 13, one to each side of the
    // valid length.
    ksn.resize(length, 0);
    cases.push_back({"AES KSN of " + std::to_string(length) + " bytes", k.aes128_bdk.get(),
                     DECRYPTDLL_DUKPT_FROM_BDK, ksn, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                     DECRYPTDLL_WORKING_KEY_AES128});
  }
  cases.push_back({"AES usage 0", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(1), 0,
                   DECRYPTDLL_WORKING_KEY_AES128});
  cases.push_back({"AES working type 6", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(1),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, 6});
  cases.push_back({"AES source 3", k.aes128_bdk.get(), 3, AesKsn(1),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128});
  cases.push_back({"Triple-DES BDK with a 12-byte KSN", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                   AesKsn(1), DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_TDES2});
  cases.push_back({"AES no base key", nullptr, DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(1),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128});
  // The key is wrong in two ways, a Triple-DES key and one with MAC usage. The batch has to report
  // the same one of the two as the single call, so the order of the checks matters as well.
  cases.push_back({"AES MAC key as BDK", k.mac_key.get(), DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(1),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128});
  cases.push_back({"AES no KSN", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(1),
                   DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128, true});
  return cases;
}

// The count 0 is an empty batch, and 300 is more than the case tables hold, so their cases come
// round again at other positions. With 7 items and 8 threads there are more threads than items.
constexpr std::size_t kBatchCounts[] = {0, 1, 7, 300};
// 0 is an accepted thread count and not a bad argument. The results have to be the same for each
// of these numbers.
constexpr std::size_t kBatchThreads[] = {0, 1, 3, 8};

// A value no output of a batch holds, to see that each output is written.
decryptdll_key_t Unwritten() {
  static char marker;
  // The address of a static object is not null and cannot be the address of a key that the library
  // allocated. It is for comparison only and must not be passed to a library function or read
  // through.
  return reinterpret_cast<decryptdll_key_t>(&marker);
}

TEST(InterfaceBatch, KeyItemsAreTheSingleCalls) {
  const BatchKeys keys;
  // The requests made from this vector point at the KSN bytes inside it, so it is const and lives
  // until the last batch has run.
  const std::vector<KeyCase> cases = KeyCases(keys);
  struct Expected {
    int status;
    KeyFacts facts;
  };
  std::vector<Expected> expected;
  int refused = 0;
  for (const KeyCase& c : cases) {
    decryptdll_key_t key = nullptr;
    const decryptdll_dukpt_key_request request = RequestOf(c);
    Expected e{SingleDerivation(request, request.key, &key), {}};
    // Facts are read only from a key that was made. For a refused request they stay empty, and the
    // batch comparison below does not look at them.
    if (e.status == DECRYPTDLL_OK) {
      e.facts = FactsOf(key);
      EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
    } else {
      ++refused;
    }
    expected.push_back(e);
  }
  // The table holds both kinds.
  EXPECT_GT(refused, 15);
  EXPECT_GT(static_cast<int>(cases.size()) - refused, 25);
  for (const std::size_t count : kBatchCounts) {
    for (const std::size_t threads : kBatchThreads) {
      SCOPED_TRACE(std::to_string(count) + " items, threads " + std::to_string(threads));
      std::vector<decryptdll_dukpt_key_item> items(count);
      for (std::size_t i = 0; i < count; ++i) {
        // The items walk through the table again and again, so good and bad requests, Triple-DES
        // and AES, stand next to each other in one batch. An error in one item must not spill over
        // to its neighbours.
        items[i].request = RequestOf(cases[i % cases.size()]);
        items[i].working_key = Unwritten();
        items[i].status = 12345;
      }
      // The batch returns DECRYPTDLL_OK although some of its items are refused. Its return value
      // speaks for the call as a whole, and the outcome of an item is in its own status field.
      ASSERT_EQ(Dll().decryptdll_dukpt_key_batch(items.data(), count, threads), DECRYPTDLL_OK);
      for (std::size_t i = 0; i < count; ++i) {
        const Expected& e = expected[i % cases.size()];
        SCOPED_TRACE(cases[i % cases.size()].name);
        ASSERT_EQ(items[i].status, e.status) << "item " << i;
        if (e.status != DECRYPTDLL_OK) {
          // The field held the Unwritten marker before the call, so null here means that the batch
          // cleared it and did not merely leave it alone.
          EXPECT_EQ(items[i].working_key, nullptr);
          continue;
        }
        ASSERT_NE(items[i].working_key, nullptr);
        EXPECT_TRUE(FactsOf(items[i].working_key) == e.facts) << "item " << i;
        // Each successful item receives a handle of its own, even where the same request occurs
        // several times in the batch, and the caller has to destroy each one.
        EXPECT_EQ(Dll().decryptdll_key_destroy(items[i].working_key), DECRYPTDLL_OK);
      }
    }
  }
  // A null array is accepted with a count of 0 and refused with a count of 3. The first matters to
  // hosts that pass the data pointer of an empty vector.
  EXPECT_EQ(Dll().decryptdll_dukpt_key_batch(nullptr, 0, 4), DECRYPTDLL_OK);
  EXPECT_EQ(Dll().decryptdll_dukpt_key_batch(nullptr, 3, 4), DECRYPTDLL_ERROR_BAD_ARGUMENT);
}

// A PIN item's case: the request (its key selector unread), the block and
// its PAN; |null_pan| and |null_block| pass no pointer with the length.
struct PinCase {
  std::string name;
  KeyCase key;
  int format;
  std::string pan;
  Bytes block;
  // Doubles as the mark of a refusal in PinItemsAreTheSingleCalls, which compares both the status
  // and the PIN of the single calls with it.
  std::string pin;  // the PIN the single calls give, empty for a refusal
  bool null_pan = false;
  bool null_block = false;
};

// The PIN key selector of a request: the Triple-DES PIN variant or the AES
// PIN encryption key.
int PinKeyOf(const KeyCase& c) {
  // Uses the same rule as SingleDerivation, a KSN of 10 bytes for Triple-DES and AES otherwise.
  // The two must stay in step, because a selector for one function would mean something else to
  // the other.
  return c.ksn.size() == 10 ? DECRYPTDLL_TDES_DUKPT_PIN : DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION;
}

// |pin| of |format| enciphered by the single calls under the PIN key of
// |request| (and |pan|).
Bytes EncipheredPin(const KeyCase& request, int format, const std::string& pin,
                    const std::string& pan) {
  // The key is derived with the same request that the batch item will carry. The item can be
  // deciphered only if the batch arrives at the same PIN key.
  decryptdll_key_t key = nullptr;
  EXPECT_EQ(SingleDerivation(RequestOf(request), PinKeyOf(request), &key), DECRYPTDLL_OK)
      << request.name;
  Bytes block(16);
  std::size_t length = block.size();
  EXPECT_EQ(Dll().decryptdll_pin_block_encipher(key, format, pin.data(), pin.size(), pan.data(),
                                                pan.size(), nullptr, 0, block.data(), &length),
            DECRYPTDLL_OK)
      << request.name;
  // Format 4 fills the 16 bytes and the other formats 8 of them. The exact size matters, since the
  // item passes the size of this vector as the length of its block.
  block.resize(length);
  EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
  return block;
}

decryptdll_dukpt_pin_item PinItemOf(const PinCase& c) {
  decryptdll_dukpt_pin_item item{};
  // The KSN, PAN and block pointers of the item refer to storage inside c, so the case has to
  // outlive the item and must not be changed meanwhile.
  item.request = RequestOf(c.key);
  item.request.key = -1;  // not read
  item.format = c.format;
  item.pan = c.null_pan ? nullptr : c.pan.data();
  item.pan_len = c.pan.size();
  item.block = c.null_block ? nullptr : c.block.data();
  item.block_len = c.block.size();
  // The PIN, its length and the status start at values that no correct result has. An output that
  // the batch forgets to write is then seen, for good items and for refused ones.
  std::memset(item.pin, 'X', sizeof item.pin);
  item.pin_len = 99;
  item.status = 12345;
  return item;
}

struct PinOutcome {
  int status;
  std::string pin;
  std::size_t pin_len;
};

// The single calls of a PIN item: derive its PIN key, decipher under it.
PinOutcome SinglePin(const PinCase& c) {
  decryptdll_key_t key = nullptr;
  // The item is built only for its inputs, so the null PAN and null block cases reach the single
  // call in the same form in which they reach the batch. Its output fields are not used.
  const decryptdll_dukpt_pin_item item = PinItemOf(c);
  PinOutcome outcome{SingleDerivation(item.request, PinKeyOf(c.key), &key), "", 0};
  // No key was made, so there is nothing to destroy. The outcome keeps an empty PIN and length 0,
  // which is also what the batch has to give for a refused item.
  if (outcome.status != DECRYPTDLL_OK) return outcome;
  char pin[16];
  std::size_t length = sizeof pin;
  outcome.status = Dll().decryptdll_pin_block_decipher(key, item.format, item.pan, item.pan_len,
                                                       item.block, item.block_len, pin, &length);
  // The length is copied only on success. After a refusal such as a buffer that is too small,
  // length may hold a needed size, but a refused batch item has to report 0.
  if (outcome.status == DECRYPTDLL_OK) {
    outcome.pin = pin;
    outcome.pin_len = length;
  }
  EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
  return outcome;
}

std::vector<PinCase> PinCases(const BatchKeys& k) {
  const std::string pan = "4012345678909", aes_pan = "4111111111111111";
  // The name and the selector are left empty and 0, since a PIN case has its own name and PIN
  // items do not read the selector.
  const auto tdes = [&](uint32_t counter) {
    return KeyCase{"", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(counter), 0, 0};
  };
  // The source comes last so that it can default to the base key; only the rows for the legacy
  // source and the initial key give another one.
  const auto aes = [&](decryptdll_key_t bdk, uint32_t counter, int type,
                       int source = DECRYPTDLL_DUKPT_FROM_BDK) {
    return KeyCase{"", bdk, source, AesKsn(counter), 0, type};
  };
  // Blocks enciphered by the single calls under their own request's key.
  struct Good {
    const char* name;
    KeyCase request;
    int format;
    std::string pin, pan;
  };
  // The rows cover each of the formats 0 to 4, PIN lengths from 4 to 12 and the three kinds of
  // source. The order matters: rows 0 and 5 supply the blocks that the refused cases below are
  // made from.
  const Good good[] = {
      {"Triple-DES format 0", tdes(1), 0, "1234", pan},
      {"Triple-DES format 1, 8 one-bits", tdes(0xFF), 1, "98765", ""},
      {"Triple-DES format 2, 10 one-bits", tdes(0x3FF), 2, "4321", ""},
      {"Triple-DES format 3", tdes(0x100000), 3, "123456789012", pan},
      {"Triple-DES IPEK format 0",
       {"", k.tdes_ipek.get(), DECRYPTDLL_DUKPT_FROM_INITIAL_KEY, TdesKsn(0x3FF), 0, 0},
       0,
       "5555",
       pan},
      {"AES-128 format 4", aes(k.aes128_bdk.get(), 1, DECRYPTDLL_WORKING_KEY_AES128), 4, "1234",
       aes_pan},
      {"AES-192 format 4, 8 one-bits", aes(k.aes192_bdk.get(), 0xFF, DECRYPTDLL_WORKING_KEY_AES192),
       4, "87654321", aes_pan},
      {"AES-256 format 4, 16 one-bits",
       aes(k.aes256_bdk.get(), 0xFFFF, DECRYPTDLL_WORKING_KEY_AES256), 4, "1234567", aes_pan},
      {"AES-256 BDK, AES-128 PIN key",
       aes(k.aes256_bdk.get(), 0x80000000, DECRYPTDLL_WORKING_KEY_AES128), 4, "0000", aes_pan},
      {"AES-256 BDK, two-key Triple-DES PIN key, format 0",
       aes(k.aes256_bdk.get(), 2, DECRYPTDLL_WORKING_KEY_TDES2), 0, "2468", pan},
      {"AES-128 BDK, three-key Triple-DES PIN key, format 3",
       aes(k.aes128_bdk.get(), 3, DECRYPTDLL_WORKING_KEY_TDES3), 3, "13579", pan},
      {"AES legacy source",
       aes(k.aes128_bdk.get(), 5, DECRYPTDLL_WORKING_KEY_AES128, DECRYPTDLL_DUKPT_FROM_BDK_LEGACY),
       4, "1234", aes_pan},
      {"AES initial key",
       aes(k.aes_initial_key.get(), 6, DECRYPTDLL_WORKING_KEY_AES128,
           DECRYPTDLL_DUKPT_FROM_INITIAL_KEY),
       4, "9999", aes_pan},
  };
  std::vector<PinCase> cases;
  for (const Good& g : good) {
    // The block is enciphered while the table is built and not written down as a constant, so a
    // new row needs only a request, a format, a PIN and a PAN.
    cases.push_back({g.name, g.request, g.format, g.pan,
                     EncipheredPin(g.request, g.format, g.pin, g.pan), g.pin});
  }
  // These are copies and not references, because cases grows afterwards and may move its elements.
  // Index 0 has to stay a format 0 block of counter 1 and index 5 an AES-128 format 4 block of
  // counter 1.
  const Bytes tdes_block = cases[0].block, aes_block = cases[5].block;
  // The refused cases take a good block and change one thing about the request, the format or the
  // PAN. The empty PIN at the end marks them as refusals.
  const auto refuse = [&](const char* name, const KeyCase& request, int format,
                          const std::string& item_pan, const Bytes& block) {
    cases.push_back({name, request, format, item_pan, block, ""});
  };
  refuse("a block of counter 1 under the key of counter 2", tdes(2), 0, pan, tdes_block);
  refuse("an AES block of counter 1 under the key of counter 2",
         aes(k.aes128_bdk.get(), 2, DECRYPTDLL_WORKING_KEY_AES128), 4, aes_pan, aes_block);
  refuse("another PAN", tdes(1), 0, "4111111111111111", tdes_block);
  // The last digit is 8 where 9 would be right. Format 0 mixes in the 12 digits before the check
  // digit, which are correct here, so the block itself would still yield the PIN.
  refuse("a PAN whose check digit is wrong", tdes(1), 0, "4012345678908", tdes_block);
  refuse("a PAN with a letter", tdes(1), 0, "40123A5678909", tdes_block);
  refuse("an AES PAN of 20 digits", aes(k.aes128_bdk.get(), 1, DECRYPTDLL_WORKING_KEY_AES128), 4,
         "41111111111111111113", aes_block);
  refuse("format 5", tdes(1), 5, pan, tdes_block);
  // The block and the PAN belong to format 4, so the mismatch between the format and the
  // Triple-DES key is what has to be refused.
  refuse("format 4 under a Triple-DES key", tdes(1), 4, aes_pan, aes_block);
  refuse("format 0 under an AES key", aes(k.aes128_bdk.get(), 1, DECRYPTDLL_WORKING_KEY_AES128), 0,
         pan, tdes_block);
  refuse("a block of 9 bytes", tdes(1), 0, pan, Bytes(9, 0x11));
  refuse("a format 4 block of 8 bytes", aes(k.aes128_bdk.get(), 1, DECRYPTDLL_WORKING_KEY_AES128),
         4, aes_pan, tdes_block);
  refuse("counter 0", tdes(0), 0, pan, tdes_block);
  refuse("11 one-bits", tdes(0x7FF), 0, pan, tdes_block);
  refuse("AES 17 one-bits", aes(k.aes128_bdk.get(), 0x1FFFF, DECRYPTDLL_WORKING_KEY_AES128), 4,
         aes_pan, aes_block);
  refuse("AES-256 PIN key of an AES-128 BDK",
         aes(k.aes128_bdk.get(), 1, DECRYPTDLL_WORKING_KEY_AES256), 4, aes_pan, aes_block);
  refuse("no base key", {"", nullptr, DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1), 0, 0}, 0, pan,
         tdes_block);
  refuse("a MAC key as BDK", {"", k.mac_key.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1), 0, 0}, 0,
         pan, tdes_block);
  Bytes ksn11 = AesKsn(1);
  // Drops the lowest counter byte and leaves 11 bytes. PinKeyOf and SingleDerivation treat that as
  // AES, so the length refusal comes from the AES function.
  ksn11.pop_back();
  refuse(
      "an AES KSN of 11 bytes",
      {"", k.aes128_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, ksn11, 0, DECRYPTDLL_WORKING_KEY_AES128},
      4, aes_pan, aes_block);
  // These two rows bypass refuse because they set the trailing flags. The PAN and the block keep
  // their lengths and only the pointers are null, as in a host that forgot to set them.
  cases.push_back({"no PAN", tdes(1), 0, pan, tdes_block, "", true});
  cases.push_back({"no block", tdes(1), 0, pan, tdes_block, "", false, true});
  return cases;
}

TEST(InterfaceBatch, PinItemsAreTheSingleCalls) {
  const BatchKeys keys;
  const std::vector<PinCase> cases = PinCases(keys);
  std::vector<PinOutcome> expected;
  for (const PinCase& c : cases) {
    // The single calls give the expected results, and the two checks below hold them against the
    // table. An error common to the single and batch functions is thus still noticed where the
    // table names the PIN.
    expected.push_back(SinglePin(c));
    // The table says what each case shows.
    EXPECT_EQ(expected.back().status == DECRYPTDLL_OK, !c.pin.empty()) << c.name;
    EXPECT_EQ(expected.back().pin, c.pin) << c.name;
  }
  for (const std::size_t count : kBatchCounts) {
    for (const std::size_t threads : kBatchThreads) {
      SCOPED_TRACE(std::to_string(count) + " items, threads " + std::to_string(threads));
      std::vector<decryptdll_dukpt_pin_item> items;
      // The items copy pointers into cases and not the data, so several items can share one PAN
      // and one block. The growth of items does not disturb them.
      for (std::size_t i = 0; i < count; ++i) items.push_back(PinItemOf(cases[i % cases.size()]));
      ASSERT_EQ(Dll().decryptdll_dukpt_pin_decipher_batch(items.data(), count, threads),
                DECRYPTDLL_OK);
      for (std::size_t i = 0; i < count; ++i) {
        const PinOutcome& e = expected[i % cases.size()];
        SCOPED_TRACE(cases[i % cases.size()].name);
        ASSERT_EQ(items[i].status, e.status) << "item " << i;
        // Counts the terminating zero for a good item, so 5 for 1234, and is 0 for a refused one
        // in place of the 99 set before.
        EXPECT_EQ(items[i].pin_len, e.pin_len) << "item " << i;
        if (e.status == DECRYPTDLL_OK) {
          EXPECT_EQ(std::string(items[i].pin), e.pin) << "item " << i;
        } else {
          // All 16 bytes have to be zero. This differs from the single call, which leaves the
          // buffer of a refused block untouched in RefusalsWriteNoPin; the batch overwrites the X
          // fill.
          EXPECT_EQ(std::string(items[i].pin, sizeof items[i].pin), std::string(16, '\0'))
              << "item " << i;
        }
      }
    }
  }
  EXPECT_EQ(Dll().decryptdll_dukpt_pin_decipher_batch(nullptr, 0, 0), DECRYPTDLL_OK);
  EXPECT_EQ(Dll().decryptdll_dukpt_pin_decipher_batch(nullptr, 1, 0),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
}

TEST(InterfaceBatch, PublishedPinBlocksOfAnsiX9_24_1AndX9_24_3) {
  const BatchKeys keys;
  std::vector<Bytes> ksns, blocks;
  std::vector<int> formats;
  // ANSI X9.24-1 A.4: format 0 blocks of PIN 1234 and PAN 4012345678909
  // under the PIN keys of the test device's counters.
  for (const char* file : {"dukpt/x9_24_1_pin_blocks.txt", "pinblock/iso9564_examples.txt"}) {
    for (const TestVector& v : LoadTestVectors(file)) {
      // The two files name the enciphered block differently. The demand for a Ksn also leaves out
      // the format 4 examples of the second file, which carry a key and no KSN and cannot be put
      // as a DUKPT item.
      if (!v.Has("Ksn") || !(v.Has("Encrypted") || v.Has("EncryptedPinBlock"))) continue;
      ksns.push_back(v.Bytes("Ksn"));
      blocks.push_back(v.Bytes(v.Has("Encrypted") ? "Encrypted" : "EncryptedPinBlock"));
      formats.push_back(0);
    }
  }
  // ANSI X9.24-3 supplement: format 4 blocks of PIN 1234 and PAN
  // 4111111111111111 under the AES-128 PIN keys of its counters.
  for (const TestVector& v : LoadTestVectors("dukpt/x9_24_3_aes128.txt")) {
    if (!v.Has("PinBlock")) continue;
    Bytes ksn = v.Bytes("Counter");
    // Puts the 8-byte initial key ID of the test device in front of the 4-byte counter, which
    // makes the 12-byte KSN that AesKsn would build from the same counter.
    ksn.insert(ksn.begin(), {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56});
    ksns.push_back(ksn);
    blocks.push_back(v.Bytes("PinBlock"));
    formats.push_back(4);
  }
  ASSERT_GT(formats.size(), 20u);
  const std::string pan = "4012345678909", aes_pan = "4111111111111111";
  std::vector<decryptdll_dukpt_pin_item> items(formats.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool aes = formats[i] == 4;
    // The pointers into ksns and blocks are taken only now, after the last push_back, so they
    // cannot be invalidated by growth. The selector is 0 because PIN items do not read it.
    items[i].request = {aes ? keys.aes128_bdk.get() : keys.tdes_bdk.get(),
                        DECRYPTDLL_DUKPT_FROM_BDK,
                        ksns[i].data(),
                        ksns[i].size(),
                        0,
                        DECRYPTDLL_WORKING_KEY_AES128};
    items[i].format = formats[i];
    items[i].pan = aes ? aes_pan.data() : pan.data();
    items[i].pan_len = aes ? aes_pan.size() : pan.size();
    items[i].block = blocks[i].data();
    items[i].block_len = blocks[i].size();
  }
  // Triple-DES and AES items go through in one call and are divided among 3 threads, and each
  // still has to give its own published PIN.
  ASSERT_EQ(Dll().decryptdll_dukpt_pin_decipher_batch(items.data(), items.size(), 3),
            DECRYPTDLL_OK);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(Hex(ksns[i]));
    EXPECT_EQ(items[i].status, DECRYPTDLL_OK);
    EXPECT_STREQ(items[i].pin, "1234");
    EXPECT_EQ(items[i].pin_len, 5u);
  }
}

TEST(InterfaceBatch, PublishedKeysOfAnsiX9_24_1AndX9_24_3) {
  struct Item {
    Bytes ksn, key;
    std::string where;
  };
  std::vector<Item> wanted;
  std::vector<decryptdll_dukpt_key_item> items;
  const BatchKeys keys;
  const auto vectors_1 = LoadTestVectors("dukpt/x9_24_1_keys.txt");
  const auto vectors_128 = LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  const auto vectors_256 = LoadTestVectors("dukpt/x9_24_3_aes256.txt");
  // The file's variant codes: 255 the transaction key, 1 PIN, 2 MAC
  // (request), 0 data in the library's one-way form.
  for (const TestVector& v : vectors_1) {
    const long long code = v.Int("Variant");
    // A code other than 255, 1 and 2 falls to the one-way data variant, the meaning of 0.
    // TripleDesKeysOfAnsiX9_24_1 reads the same file and stops at a code it does not know.
    const int variant = code == 255 ? DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY
                        : code == 1 ? DECRYPTDLL_TDES_DUKPT_PIN
                        : code == 2 ? DECRYPTDLL_TDES_DUKPT_MAC_REQUEST
                                    : DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY;
    wanted.push_back({v.Bytes("Ksn"), v.Bytes("Key"), v.Where()});
    // The KSN pointer stays null for now because wanted is still growing. It is set after both
    // loops, while the length, 10 here and 12 for AES, is already known.
    items.push_back(
        {{keys.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, nullptr, 10, variant, 0}, nullptr, 0});
  }
  for (const auto* file : {&vectors_128, &vectors_256}) {
    // The loop runs over addresses, so comparing the address tells which file is in hand and with
    // it which base key belongs to the vectors.
    const decryptdll_key_t bdk =
        file == &vectors_128 ? keys.aes128_bdk.get() : keys.aes256_bdk.get();
    for (const TestVector& v : *file) {
      if (!v.Has("Counter")) continue;
      const std::string type = v.Has("WorkingKeyType") ? v.Get("WorkingKeyType") : "AES128";
      const int working =
          type == "AES256" ? DECRYPTDLL_WORKING_KEY_AES256 : DECRYPTDLL_WORKING_KEY_AES128;
      for (const auto& [usage, name] : {std::pair{DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, "PinKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_MAC_GENERATION, "MacKey"},
                                        std::pair{DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT, "DataKey"}}) {
        if (!v.Has(name)) continue;
        Bytes ksn = v.Bytes("Counter");
        ksn.insert(ksn.begin(), {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56});
        wanted.push_back({ksn, v.Bytes(name), v.Where() + " " + name});
        items.push_back(
            {{bdk, DECRYPTDLL_DUKPT_FROM_BDK, nullptr, 12, usage, working}, nullptr, 0});
      }
    }
  }
  ASSERT_GT(items.size(), 60u);
  // The wanted list is complete, so the KSN bytes stay where they are from here to the end of the
  // batch call. Entry i of items and of wanted were pushed together and belong to each other.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].request.ksn = wanted[i].ksn.data();
  ASSERT_EQ(Dll().decryptdll_dukpt_key_batch(items.data(), items.size(), 4), DECRYPTDLL_OK);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(wanted[i].where);
    ASSERT_EQ(items[i].status, DECRYPTDLL_OK);
    // TakeKey also destroys the key of the item, so no further clean-up is needed after the
    // comparison.
    EXPECT_EQ(Hex(TakeKey(items[i].working_key)), Hex(wanted[i].key));
  }
}

// A data item's case; |capacity| is the size of its output buffer.
struct DataCase {
  // The rows keep the inputs by value and DataItemOf hands out pointers into them. An empty iv
  // stands for no IV, and null_in passes a null pointer with the length of in.
  std::string name;
  KeyCase key;
  int mode;
  Bytes iv, in;
  std::size_t capacity;
  bool null_in = false;
};

struct DataItemOutcome {
  int status;
  std::size_t out_len;
  Bytes out;  // the whole output buffer
};

decryptdll_dukpt_data_item DataItemOf(const DataCase& c, Bytes& out) {
  // Sets the buffer to exactly the capacity of the case and fills it with 0xEE. The item keeps the
  // address of these bytes, so the caller must not resize or move out until the call is over.
  out.assign(c.capacity, 0xEE);
  decryptdll_dukpt_data_item item{};
  item.request = RequestOf(c.key);
  item.mode = c.mode;
  item.iv = c.iv.empty() ? nullptr : c.iv.data();
  item.iv_len = c.iv.size();
  item.in = c.null_in ? nullptr : c.in.data();
  item.in_len = c.in.size();
  item.out = out.data();
  // Goes in as the capacity and comes back as the number of bytes written or, for a buffer too
  // small, as the number needed.
  item.out_len = c.capacity;
  item.status = 12345;
  return item;
}

// The OpenSSL cipher of a key of |algorithm| and |length| bytes in |mode|.
std::string OpenSslCipherOf(int algorithm, std::size_t length, int mode) {
  // An AES key of 16 bytes in CBC gives AES-128-CBC, a Triple-DES key of 16 bytes DES-EDE-CBC and
  // one of 24 bytes DES-EDE3-CBC. Single DES is not covered, as no DUKPT working key is one.
  const std::string suffix = mode == DECRYPTDLL_MODE_ECB ? "-ECB" : "-CBC";
  if (algorithm == DECRYPTDLL_ALGORITHM_AES) return "AES-" + std::to_string(length * 8) + suffix;
  return (length == 16 ? "DES-EDE" : "DES-EDE3") + suffix;
}

// The single calls of a data item: derive its key, decipher under it; the
// clear record is also checked against OpenSSL under the derived key.
DataItemOutcome SingleData(const DataCase& c) {
  Bytes out;
  decryptdll_dukpt_data_item item = DataItemOf(c, out);
  decryptdll_key_t key = nullptr;
  // If the derivation is refused, the outcome is the capacity unchanged and the buffer as filled.
  // That is the state in which the batch has to leave such an item.
  DataItemOutcome outcome{SingleDerivation(item.request, item.request.key, &key), c.capacity, out};
  if (outcome.status != DECRYPTDLL_OK) return outcome;
  outcome.status = Dll().decryptdll_data_decipher(key, item.mode, item.iv, item.iv_len, item.in,
                                                  item.in_len, out.data(), &outcome.out_len);
  // Copied again after the call, since the outcome took its first copy of the buffer before
  // anything was deciphered.
  outcome.out = out;
  if (outcome.status == DECRYPTDLL_OK && !c.in.empty()) {
    const KeyFacts facts = FactsOf(key);
    // The final false asks OpenSSL to decipher. It is given the key bytes exported from the
    // derived handle, so this checks the deciphering and not the derivation. An empty c.iv stands
    // for a block of zeros.
    const Bytes clear = decryptdll::test::reference::Cipher(
        OpenSslCipherOf(facts.algorithm, facts.bytes.size(), c.mode), facts.bytes, c.iv, c.in,
        false);
    // Only the first c.in.size() bytes are clear data; a case with a larger capacity, such as 40
    // for 32 bytes, keeps its fill in the rest.
    EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + c.in.size())), Hex(clear)) << c.name;
  }
  EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
  return outcome;
}

std::vector<DataCase> DataCases(const BatchKeys& k) {
  const auto tdes = [&](uint32_t counter, int variant) {
    return KeyCase{"", k.tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(counter), variant, 0};
  };
  const auto aes = [&](decryptdll_key_t bdk, uint32_t counter, int usage, int type) {
    return KeyCase{"", bdk, DECRYPTDLL_DUKPT_FROM_BDK, AesKsn(counter), usage, type};
  };
  // The IVs and the records are random and not the encipherment of anything. ECB and CBC without
  // padding decipher any whole number of blocks, so random input has a definite answer that
  // OpenSSL can confirm.
  const Bytes iv8 = RandomBytes(8), iv16 = RandomBytes(16);
  // The first nine rows decipher and the rest are refused. DataItemsAreTheSingleCalls relies on
  // that count and on the buffer that is too small being at index 17, so a row added before it
  // shifts what that test looks at. The PIN, MAC and encrypt-only rows derive a key and are then
  // refused for its usage.
  std::vector<DataCase> cases = {
      {"Triple-DES data request ECB",
       tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(24),
       24},
      {"Triple-DES data response CBC", tdes(0xFF, DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE),
       DECRYPTDLL_MODE_CBC, iv8, RandomBytes(32), 40},
      {"Triple-DES one-way request CBC, no IV",
       tdes(0x3FF, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY),
       DECRYPTDLL_MODE_CBC,
       {},
       RandomBytes(16),
       16},
      {"Triple-DES one-way response ECB",
       tdes(2, DECRYPTDLL_TDES_DUKPT_DATA_RESPONSE_ONE_WAY),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(64),
       64},
      {"Triple-DES transaction key",
       tdes(3, DECRYPTDLL_TDES_DUKPT_TRANSACTION_KEY),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(8),
       8},
      {"AES-128 data decryption CBC",
       aes(k.aes128_bdk.get(), 1, DECRYPTDLL_AES_DUKPT_DATA_DECRYPT, DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_CBC, iv16, RandomBytes(48), 48},
      {"AES-256 data both ECB",
       aes(k.aes256_bdk.get(), 0xFFFF, DECRYPTDLL_AES_DUKPT_DATA_BOTH,
           DECRYPTDLL_WORKING_KEY_AES256),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(32),
       32},
      {"AES-192 BDK, three-key Triple-DES data key CBC",
       aes(k.aes192_bdk.get(), 0xFF, DECRYPTDLL_AES_DUKPT_DATA_DECRYPT,
           DECRYPTDLL_WORKING_KEY_TDES3),
       DECRYPTDLL_MODE_CBC, iv8, RandomBytes(24), 24},
      {"AES no data",
       aes(k.aes128_bdk.get(), 4, DECRYPTDLL_AES_DUKPT_DATA_BOTH, DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_ECB,
       {},
       {},
       4},
      {"Triple-DES PIN variant",
       tdes(1, DECRYPTDLL_TDES_DUKPT_PIN),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(8),
       8},
      {"Triple-DES MAC variant",
       tdes(1, DECRYPTDLL_TDES_DUKPT_MAC_REQUEST),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(8),
       8},
      {"AES data encryption key",
       aes(k.aes128_bdk.get(), 1, DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT, DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
      {"AES PIN key",
       aes(k.aes128_bdk.get(), 1, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
           DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
      {"AES record of 15 bytes",
       aes(k.aes128_bdk.get(), 1, DECRYPTDLL_AES_DUKPT_DATA_BOTH, DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(15),
       16},
      {"Triple-DES record of 12 bytes",
       tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(12),
       16},
      {"AES CBC with an 8-byte IV",
       aes(k.aes128_bdk.get(), 1, DECRYPTDLL_AES_DUKPT_DATA_BOTH, DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_CBC, iv8, RandomBytes(16), 16},
      {"ECB with an IV", tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST), DECRYPTDLL_MODE_ECB, iv8,
       RandomBytes(16), 16},
      {"a buffer too small", tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST), DECRYPTDLL_MODE_CBC, iv8,
       RandomBytes(32), 24},
      {"mode 3", tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST), 3, {}, RandomBytes(16), 16},
      {"no record",
       tdes(1, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16,
       true},
      {"counter 0",
       tdes(0, DECRYPTDLL_TDES_DUKPT_DATA_REQUEST),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
      {"AES 17 one-bits",
       aes(k.aes128_bdk.get(), 0x1FFFF, DECRYPTDLL_AES_DUKPT_DATA_BOTH,
           DECRYPTDLL_WORKING_KEY_AES128),
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
      {"no base key",
       {"", nullptr, DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1), 4, 0},
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
      {"a MAC key as BDK",
       {"", k.mac_key.get(), DECRYPTDLL_DUKPT_FROM_BDK, TdesKsn(1), 4, 0},
       DECRYPTDLL_MODE_ECB,
       {},
       RandomBytes(16),
       16},
  };
  return cases;
}

TEST(InterfaceBatch, DataItemsAreTheSingleCalls) {
  const BatchKeys keys;
  const std::vector<DataCase> cases = DataCases(keys);
  std::vector<DataItemOutcome> expected;
  int good = 0;
  for (const DataCase& c : cases) {
    expected.push_back(SingleData(c));
    if (expected.back().status == DECRYPTDLL_OK) ++good;
  }
  // An exact count and not a minimum: a row that changes from refused to good, or the other way,
  // is noticed even though the batch would still agree with the single call.
  EXPECT_EQ(good, 9);
  EXPECT_EQ(expected[17].status, DECRYPTDLL_ERROR_BUFFER_TOO_SMALL);
  // The row offers 24 bytes for a record of 32, so the size reported back has to be 32. This fixes
  // the meaning of the length before the batch is compared with it.
  EXPECT_EQ(expected[17].out_len, 32u);
  for (const std::size_t count : kBatchCounts) {
    for (const std::size_t threads : kBatchThreads) {
      SCOPED_TRACE(std::to_string(count) + " items, threads " + std::to_string(threads));
      // Created at its full size, so the output vectors do not move while the items hold pointers
      // into them. Each item has a buffer of its own, which lets threads write without sharing.
      std::vector<Bytes> outs(count);
      std::vector<decryptdll_dukpt_data_item> items;
      for (std::size_t i = 0; i < count; ++i) {
        items.push_back(DataItemOf(cases[i % cases.size()], outs[i]));
      }
      ASSERT_EQ(Dll().decryptdll_dukpt_data_decipher_batch(items.data(), count, threads),
                DECRYPTDLL_OK);
      for (std::size_t i = 0; i < count; ++i) {
        const DataItemOutcome& e = expected[i % cases.size()];
        SCOPED_TRACE(cases[i % cases.size()].name);
        ASSERT_EQ(items[i].status, e.status) << "item " << i;
        EXPECT_EQ(items[i].out_len, e.out_len) << "item " << i;
        // Compares the whole buffer. For a refused item that shows nothing was written, and for a
        // good one that the bytes past out_len still hold their fill.
        EXPECT_EQ(Hex(outs[i]), Hex(e.out)) << "item " << i;
      }
    }
  }
  EXPECT_EQ(Dll().decryptdll_dukpt_data_decipher_batch(nullptr, 0, 8), DECRYPTDLL_OK);
  EXPECT_EQ(Dll().decryptdll_dukpt_data_decipher_batch(nullptr, 2, 8),
            DECRYPTDLL_ERROR_BAD_ARGUMENT);
}

// Several host threads at once, each splitting its own batch among threads
// of the library, over the same key handles.
TEST(InterfaceBatchThreads, HostThreadsSplittingBatchesGetTheSingleAnswers) {
  const BatchKeys keys;
  const std::vector<PinCase> pin_cases = PinCases(keys);
  const std::vector<KeyCase> key_cases = KeyCases(keys);
  // The expected results are computed before a thread is started and are only read afterwards, so
  // the threads can share them without a lock.
  std::vector<PinOutcome> pin_expected;
  for (const PinCase& c : pin_cases) pin_expected.push_back(SinglePin(c));
  std::vector<int> key_expected;
  for (const KeyCase& c : key_cases) {
    decryptdll_key_t key = nullptr;
    const decryptdll_dukpt_key_request request = RequestOf(c);
    key_expected.push_back(SingleDerivation(request, request.key, &key));
    // For a refused request key is null, and destroying null succeeds, so good and bad cases need
    // no distinction.
    EXPECT_EQ(Dll().decryptdll_key_destroy(key), DECRYPTDLL_OK);
  }
  constexpr std::size_t kItems = 700;
  // The threads only count their mismatches, and the count is judged once at the end. A failure
  // therefore tells how many values differed but not which; the single-threaded batch tests name
  // the item.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> hosts;
  for (std::size_t host = 0; host < 4; ++host) {
    // host is captured by value because the loop changes it while earlier threads are running. The
    // rest is captured by reference and stays valid, since the threads are joined before the test
    // ends.
    hosts.emplace_back([&, host] {
      std::vector<decryptdll_dukpt_pin_item> pins;
      for (std::size_t i = 0; i < kItems; ++i)
        pins.push_back(PinItemOf(pin_cases[i % pin_cases.size()]));
      std::vector<decryptdll_dukpt_key_item> derived(kItems);
      for (std::size_t i = 0; i < kItems; ++i) {
        derived[i].request = RequestOf(key_cases[i % key_cases.size()]);
      }
      // The four hosts ask for 2, 4, 6 and 8 threads for the PIN batch, and each asks for 1000 for
      // the key batch, more than its 700 items. The library has to accept such a request and still
      // serve each item.
      if (Dll().decryptdll_dukpt_pin_decipher_batch(pins.data(), kItems, 2 + host * 2) !=
              DECRYPTDLL_OK ||
          Dll().decryptdll_dukpt_key_batch(derived.data(), kItems, 1000) != DECRYPTDLL_OK) {
        ++mismatches;
        return;
      }
      for (std::size_t i = 0; i < kItems; ++i) {
        const PinOutcome& e = pin_expected[i % pin_cases.size()];
        // The PIN is compared only for a good item, by which time the status is known to match.
        // The comparison reads pin as a zero-terminated string.
        if (pins[i].status != e.status || pins[i].pin_len != e.pin_len ||
            (e.status == DECRYPTDLL_OK && e.pin != pins[i].pin)) {
          ++mismatches;
        }
        if (derived[i].status != key_expected[i % key_cases.size()]) ++mismatches;
        // Refused items hold null here, which may be destroyed. Each host destroys the keys of its
        // own batch only, while the base keys are shared and stay alive until the test ends.
        Dll().decryptdll_key_destroy(derived[i].working_key);
      }
    });
  }
  // Has to come before the count is read, and before the vectors and keys that the threads refer
  // to go out of scope. Destroying a std::thread that is still joinable would end the program.
  for (std::thread& host : hosts) host.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace host_test
