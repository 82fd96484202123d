// MacDataAlgrithm wipes what it makes on the way: the initial key, the
// transaction and MAC keys, the HMAC key blocks and the inner hash, on
// success and on refusal. Each secret is computed first with the reference
// and OpenSSL, then the export runs between a stack scrub and a look at its
// dead stack.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Secret;
namespace ref = test::reference;

const std::string kTdesBdk = "0123456789ABCDEFFEDCBA9876543210";
const std::string kAesBdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
const std::string kMessage = "4E6F77206973207468652074696D6520666F7220616C6C20";

Bytes Sha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  return digest;
}

// The HMAC-SHA-256 secrets of |key|: both padded key blocks and the inner
// hash of |message|.
std::vector<Secret> HmacSecrets(const Bytes& key, const Bytes& message) {
  Bytes ipad(64, 0x36), opad(64, 0x5C);
  for (std::size_t i = 0; i < key.size(); ++i) {
    ipad[i] ^= key[i];
    opad[i] ^= key[i];
  }
  Bytes inner_input = ipad;
  inner_input.insert(inner_input.end(), message.begin(), message.end());
  // The ipad block is overwritten in place by the opad block, which is
  // wiped: it is looked for on the stack only.
  return {{"MAC key", key},
          {"key xor ipad", ipad, false},
          {"key xor opad", opad},
          {"inner hash", Sha256(inner_input)}};
}

int32_t CallMac(const std::string& ksn, const std::string& bdk, const std::string& message,
                uint8_t mac[32]) {
  uint32_t length = 0;
  return MacDataAlgrithm(ksn.c_str(), static_cast<int32_t>(ksn.size()), bdk.c_str(),
                         static_cast<int32_t>(bdk.size()), message.c_str(),
                         static_cast<int32_t>(message.size()), mac, &length);
}

TEST(MacWipe, TripleDesAndAesDukptMacs) {
  const Bytes message = FromHex(kMessage);
  const struct {
    const char* name;
    std::string ksn;
    std::string bdk;
  } cases[] = {
      {"Triple-DES DUKPT, counter 1", "FFFF9876543210E00001", kTdesBdk},
      {"Triple-DES DUKPT, counter 0x15", "FFFF9876543210E00015", kTdesBdk},
      {"AES DUKPT, counter 0x20001", "123456789012345600020001", kAesBdk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bdk = FromHex(c.bdk), ksn = FromHex(c.ksn);
    std::vector<Secret> secrets;
    Bytes key;
    if (ksn.size() == 10) {
      const Bytes transaction = ref::TransactionKey(bdk, ksn);
      key = ref::Xor(transaction, FromHex("000000000000FF00000000000000FF00"));
      secrets = {{"IPEK", ref::Ipek(bdk, ksn)}, {"transaction key", transaction}};
    } else {
      key = ref::AesWorkingKey(bdk, ksn, ref::kAesMacBothUsage);
      // The AES initial key is the first step of the chain that ends in the
      // MAC key: never stored, and nowhere after the call.
      secrets = {{"initial key", ref::AesInitialKey(bdk, ksn, 0x0000), false}};
    }
    for (auto& s : HmacSecrets(key, message)) secrets.push_back(std::move(s));

    test::WipeRecorder recorder;
    uint8_t mac[32] = {};
    test::ScrubDeadStack();
    const int32_t result = CallMac(c.ksn, c.bdk, kMessage, mac);
    const Bytes dead = test::DeadStack();
    ASSERT_EQ(result, 1);
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

TEST(MacWipe, RefusalsLeaveNoKey) {
  const Bytes bdk = FromHex(kTdesBdk);
  const Bytes ksn1 = FromHex("FFFF9876543210E00001");
  const std::vector<Secret> secrets = {{"IPEK", ref::Ipek(bdk, ksn1)},
                                       {"transaction key", ref::TransactionKey(bdk, ksn1)}};
  const struct {
    const char* name;
    std::string ksn, bdk, message;
  } cases[] = {
      {"message not hex", "FFFF9876543210E00001", kTdesBdk, "0011ZZ"},
      {"BDK of 30 digits", "FFFF9876543210E00001", kTdesBdk.substr(0, 30), kMessage},
      {"KSN of 22 digits", "FFFF9876543210E0000100", kTdesBdk, kMessage},
      {"counter 0", "FFFF9876543210E00000", kTdesBdk, kMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WipeRecorder recorder;
    uint8_t mac[32] = {};
    test::ScrubDeadStack();
    const int32_t result = CallMac(c.ksn, c.bdk, c.message, mac);
    const Bytes dead = test::DeadStack();
    EXPECT_EQ(result, 0);
    ExpectWipedAndGone(recorder, dead, secrets, false);
  }
}

}  // namespace
}  // namespace decryptdll
