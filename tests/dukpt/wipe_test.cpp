// Triple-DES and AES DUKPT derivations wipe every key they store on the way
// (the initial key, the transaction key, the working key) and leave none of
// the keys they make, the intermediate keys of the counter's prefixes
// included, on the stack, on success and on refusal. Each secret is computed
// first by the reference, then the derivation runs between a stack scrub and
// a look at its dead stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ciphers/aes_key128.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Secret;
namespace ref = test::reference;

const Bytes kTdesBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kAesBdk = FromHex("FEDCBA9876543210F1F1F1F1F1F1F1F1");

// The counters of the one-bit prefixes of |counter|, high bit first.
std::vector<uint32_t> Prefixes(uint32_t counter) {
  std::vector<uint32_t> prefixes;
  uint32_t walked = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) != 0) prefixes.push_back(walked |= bit);
  }
  return prefixes;
}

// The AES DUKPT KSN of the tests with |counter|.
Bytes AesKsnWithCounter(uint32_t counter) {
  Bytes ksn = FromHex("123456789012345600000000");
  for (int i = 0; i < 4; ++i) ksn[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
  return ksn;
}

// The keys of the AES chain from |method|'s initial key to the working key
// of |indicator|. The AES initial key is the first step of the one chain
// that ends in the working key, so it is never stored; the Triple-DES IPEK
// is made apart and must be wiped. The intermediate keys, as the chain
// checked against the ANSI X9.24-3 supplement gives them, stay in registers,
// and the working key is written straight to the caller: inside the library
// neither may be left anywhere.
std::vector<Secret> AesChainSecrets(int32_t method, const Bytes& ksn, uint32_t counter,
                                    uint16_t indicator) {
  const Bytes initial =
      method == 1 ? ref::Ipek(kAesBdk, ksn) : ref::AesInitialKey(kAesBdk, ksn, 0x0000);
  std::vector<Secret> secrets = {
      {"initial key", initial, method == 1},
      {"working key", ref::AesWorkingKeyAt(initial, ksn, counter, indicator), false}};
  for (uint32_t prefix : Prefixes(counter)) {
    const AesDukptRequest request{DukptKeySource::kInitialKey,
                                  kAesKey128,
                                  kUsagePinEncryption,
                                  kAesKey128,
                                  AesDukptDerivation::kLibraryLegacy,
                                  AesDukptCounters::kAnyNonZeroCounter};
    Bytes prefix_ksn = ksn;
    for (int i = 0; i < 4; ++i) prefix_ksn[8 + i] = static_cast<uint8_t>(prefix >> (24 - 8 * i));
    DukptKey working;
    AesDukptTrace trace;
    EXPECT_EQ(DeriveAesDukptKey(request, initial, prefix_ksn, working, &trace), DukptStatus::kOk);
    const auto intermediate = trace.derivation_key.bytes();
    secrets.push_back({"intermediate key of " + std::to_string(prefix),
                       Bytes(intermediate.begin(), intermediate.end()), false});
  }
  return secrets;
}

Bytes WithTdesCounter(Bytes ksn, uint32_t counter) {
  WriteCounter(ksn.data(), counter);
  return ksn;
}

TEST(DukptWipe, TdesDerivationWipesIpekIntermediateAndWorkingKeys) {
  const struct {
    const char* name;
    uint32_t counter;
    uint8_t variant;
  } cases[] = {
      {"counter 1, PIN variant", 1, kDukptPin},
      {"three one-bits, MAC variant", 0x1A1, kDukptMac},
      {"ten one-bits, data variant", 0x1FF800 >> 1, kDukptData},
      {"eleven one-bits (originator replay), PIN variant", 0x7FF, kDukptPin},
  };
  const Bytes base_ksn = FromHex("FFFF9876543210E00000");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ksn = WithTdesCounter(base_ksn, c.counter);
    std::vector<Secret> secrets = {{"IPEK", ref::Ipek(kTdesBdk, ksn)}};
    // The keys of the counter's prefixes. Past ten one-bits the library
    // ends, as its originator replay always has, on the key of the ninth
    // prefix with the counter's lowest one-bit added, so only those keys are
    // made; the key it returns is then the working key looked for.
    auto prefixes = Prefixes(c.counter);
    const bool formula = prefixes.size() <= 10;
    if (!formula) {
      const uint32_t ninth = prefixes[8];
      prefixes.resize(9);
      prefixes.push_back(ninth | (c.counter & (~c.counter + 1)));
    }
    // The keys before the last stay inside the chain of non-reversible key
    // generations and are never stored; the last, the transaction key, is.
    for (uint32_t prefix : prefixes) {
      secrets.push_back({"key of prefix " + std::to_string(prefix),
                         ref::TransactionKey(kTdesBdk, WithTdesCounter(base_ksn, prefix)),
                         prefix == prefixes.back()});
    }
    if (formula && c.variant == kDukptPin) {
      secrets.push_back({"PIN key", ref::PinKey(kTdesBdk, ksn)});
    }
    if (formula && c.variant == kDukptData) {
      secrets.push_back({"data key", ref::DataKey(kTdesBdk, ksn)});
    }

    test::WipeRecorder recorder;
    Key16 key;
    test::ScrubDeadStack();
    const bool derived =
        DeriveDukptKey(kTdesBdk.data(), ksn.data(), c.variant, key.data(), nullptr);
    const Bytes dead = test::DeadStack();
    ASSERT_TRUE(derived);
    // The working key is also checked as returned (for the replay case the
    // reference has no formula for it).
    secrets.push_back({"working key returned", Bytes(key.begin(), key.end())});
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

TEST(DukptWipe, TdesRefusalLeavesNoKey) {
  // Counter 0 is refused before any key is made; the IPEK of the KSN must not
  // appear anywhere.
  const Bytes ksn = FromHex("FFFF9876543210E00000");
  test::WipeRecorder recorder;
  Key16 key;
  test::ScrubDeadStack();
  const bool derived = DeriveDukptKey(kTdesBdk.data(), ksn.data(), kDukptPin, key.data(), nullptr);
  const Bytes dead = test::DeadStack();
  EXPECT_FALSE(derived);
  ExpectWipedAndGone(recorder, dead, {{"IPEK", ref::Ipek(kTdesBdk, ksn)}}, false);
}

TEST(DukptWipe, AesDerivationWipesInitialIntermediateAndWorkingKeys) {
  const struct {
    const char* name;
    int32_t method;
    uint32_t counter;
    AesKeyUsage usage;
    uint16_t indicator;
  } cases[] = {
      {"AES initial key, counter 1, PIN", 0, 1, kUsagePinEncryption, 0x1000},
      {"AES initial key, counter 0x20001, MAC", 0, 0x20001, kUsageMacBoth, 0x2002},
      {"AES initial key, counter 0xFFFE8000, data", 0, 0xFFFE8000u, kUsageDataBoth, 0x3002},
      {"IPEK initial key, counter 0x1FFFE, PIN", 1, 0x1FFFE, kUsagePinEncryption, 0x1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ksn = AesKsnWithCounter(c.counter);
    const auto secrets = AesChainSecrets(c.method, ksn, c.counter, c.indicator);

    test::WipeRecorder recorder;
    Key16 key;
    test::ScrubDeadStack();
    const bool derived = AesDukptDeriver::DeriveWorkingKeyFrom(
        c.method == 1 ? aes_dukpt::InitialKeyMethod::kTdesIpekOfBdk
                      : aes_dukpt::InitialKeyMethod::kAesDukptOfBdk,
        kAesBdk.data(), kAesKey128, c.usage, kAesKey128, ksn.data(), c.counter, key.data());
    const Bytes dead = test::DeadStack();
    ASSERT_TRUE(derived);
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

// The working key of |method| as a key handle, and |in| decrypted under it
// into |out| (with a |mask|: decrypted, XORed with it, decrypted again, as
// ISO 9564-1 format 4 is undone). False, |out| untouched, when the request
// is refused.
bool DecryptUnderWorkingKey(int32_t method, AesKeyType working_type, const Bytes& ksn,
                            uint32_t counter, const Bytes& in, const Bytes* mask, Bytes& out) {
  const auto initial_key = method == 1 ? aes_dukpt::InitialKeyMethod::kTdesIpekOfBdk
                                       : aes_dukpt::InitialKeyMethod::kAesDukptOfBdk;
  AesKey128 key;
  if (!aes_dukpt::DeriveAes128Key({initial_key, kAesKey128, kUsagePinEncryption, working_type},
                                  kAesBdk.data(), ksn.data(), counter, key)) {
    return false;
  }
  key.DecryptBlock(in.data(), out.data());
  if (mask != nullptr) {
    for (int i = 0; i < 16; ++i) out[i] ^= (*mask)[i];
    key.DecryptBlock(out.data(), out.data());
  }
  return true;
}

// The decryption under the working key handle, once or twice around a mask:
// the block comes out as OpenSSL deciphers it under the reference working
// key, the handle's key is wiped, and no key of the chain is left on the
// stack (the intermediate keys are never stored; the Triple-DES IPEK of
// method 1 is made apart and must be wiped). A type the chain cannot run
// writes nothing.
TEST(DukptWipe, AesDecryptionUnderWorkingKeyLeavesNoKey) {
  const struct {
    const char* name;
    int32_t method;
    uint32_t counter;
    bool masked;
  } cases[] = {
      {"AES initial key, counter 1", 0, 1, false},
      {"AES initial key, counter 0x00FF0000, masked", 0, 0x00FF0000u, true},
      {"AES initial key, counter 0xFFFF0000", 0, 0xFFFF0000u, false},
      {"IPEK initial key, counter 0x1FFFE, masked", 1, 0x1FFFE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ksn = AesKsnWithCounter(c.counter);
    auto secrets = AesChainSecrets(c.method, ksn, c.counter, 0x1000);
    secrets[1].made = true;  // held by the handle, which wipes it
    const Bytes& working = secrets[1].bytes;
    const Bytes block = FromHex("00112233445566778899AABBCCDDEEFF");
    const Bytes mask = FromHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    Bytes expected = ref::AesEcb(working, block, false);
    if (c.masked) expected = ref::AesEcb(working, ref::Xor(expected, mask), false);

    test::WipeRecorder recorder;
    Bytes out(16, 0);
    test::ScrubDeadStack();
    const bool done = DecryptUnderWorkingKey(c.method, kAesKey128, ksn, c.counter, block,
                                             c.masked ? &mask : nullptr, out);
    const Bytes dead = test::DeadStack();
    ASSERT_TRUE(done);
    EXPECT_EQ(test::Hex(expected), test::Hex(out));
    ExpectWipedAndGone(recorder, dead, secrets);

    Bytes untouched(16, 0x5C);
    EXPECT_FALSE(
        DecryptUnderWorkingKey(c.method, kAesKey256, ksn, c.counter, block, nullptr, untouched));
    EXPECT_EQ(Bytes(16, 0x5C), untouched);
  }
}

TEST(DukptWipe, AesRefusalLeavesNoKey) {
  const Bytes ksn = FromHex("123456789012345600000001");
  test::WipeRecorder recorder;
  Key16 key;
  test::ScrubDeadStack();
  const bool derived = AesDukptDeriver::DeriveWorkingKey(
      kAesBdk.data(), kAesKey128, kUsagePinEncryption, kAesKey256, ksn.data(), 1, key.data());
  const Bytes dead = test::DeadStack();
  EXPECT_FALSE(derived);
  ExpectWipedAndGone(recorder, dead, {{"initial key", ref::AesInitialKey(kAesBdk, ksn, 0)}}, false);
}

}  // namespace
}  // namespace decryptdll
