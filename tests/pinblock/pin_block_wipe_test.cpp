// The PIN-block exports wipe what they make on the way: the initial key, the
// PIN key, the clear PIN block, the PIN field and (the whole-field export)
// its hex text, whether the call hands out a PIN or refuses an invalid field.
// What they never make must then be nowhere either: the AES PIN key, which
// goes from its derivation straight into the decipherments, and the field
// text of the exports that take the PIN digits from the field's nibbles.
// Each secret is computed first with the reference, then the export runs
// between a stack scrub and a look at its dead stack.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "pin_block_reference.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::Secret;
namespace ref = test::reference;
namespace pinref = test::pinref;

const std::string kTdesBdk = "0123456789ABCDEFFEDCBA9876543210";
const std::string kTdesKsn = "FFFF9876543210E00001";
const std::string kTdesBlock = "1B9C1845EB993A7A";  // ANSI X9.24-1, PIN 1234
const std::string kAesBdk = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
const std::string kAesKsn = "123456789012345600000005";
const std::string kField4 = "441234AAAAAAAAAA2F69ADDE2E9E7ACE";

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Result {
  int32_t result;
  std::string pin;
};

// The Triple-DES format 0 secrets of |account| (the account the call will
// use): IPEK, PIN key, clear PIN block (turned into the PIN field in place),
// PIN field and its text, which the PIN exports do not make.
std::vector<Secret> TdesSecrets(const std::string& account) {
  const Bytes bdk = FromHex(kTdesBdk), ksn = FromHex(kTdesKsn);
  const Bytes pin_key = ref::PinKey(bdk, ksn);
  const Bytes clear_block = ref::TdesEcb(pin_key, FromHex(kTdesBlock), false);
  const Bytes field = ref::Xor(clear_block, FromHex(pinref::Format0PanFieldText(account)));
  return {{"IPEK", ref::Ipek(bdk, ksn)},
          {"PIN key", pin_key},
          {"clear PIN block", clear_block, false},
          {"PIN field", field},
          {"PIN field text", Ascii(Hex(field)), false}};
}

// The AES format 4 secrets of a block made for |kField4| and PAN
// 4111111111111111, deciphered with |pan|; the field text is made only by
// the whole-field export (|field_export|) and only for the right PAN, whose
// field is valid.
std::vector<Secret> AesSecrets(int method, const Bytes& block, const std::string& pan,
                               bool field_export) {
  const bool valid = pan == "4111111111111111";
  const Bytes bdk = FromHex(kAesBdk), ksn = FromHex(kAesKsn);
  const Bytes initial = method == 1 ? ref::Ipek(bdk, ksn) : ref::AesInitialKey(bdk, ksn, 0x0000);
  const Bytes pin_key = pinref::LibraryAesPinKey(method, bdk, ksn);
  const Bytes middle =
      ref::Xor(ref::AesEcb(pin_key, block, false), FromHex(pinref::Format4PanFieldText(pan)));
  const Bytes field = ref::AesEcb(pin_key, middle, false);
  // The AES initial key (method 0) is the first step of the chain that ends
  // in the PIN key and is never stored; the Triple-DES IPEK (method 1) is.
  // The PIN key goes from the chain's last step straight into the two
  // decipherments and is never stored either.
  return {{"initial key", initial, method == 1},
          {"PIN key", pin_key, false},
          {"PIN field", field},
          {"PIN field text", Ascii(Hex(field)), field_export && valid}};
}

Bytes AesBlock(int method) {
  const Bytes pin_key = pinref::LibraryAesPinKey(method, FromHex(kAesBdk), FromHex(kAesKsn));
  return pinref::EncipherFormat4(pin_key, FromHex(kField4),
                                 FromHex(pinref::Format4PanFieldText("4111111111111111")));
}

TEST(PinBlockWipe, Format4ExportCaseC) {
  const struct {
    const char* name;
    std::string pan;
    std::string account;
    bool valid;
  } cases[] = {
      {"PIN handed out", "4012345678909", "401234567890", true},
      {"wrong PAN, field refused", "4111111111111111", "411111111111111", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = TdesSecrets(c.account);
    test::WipeRecorder recorder;
    std::array<char, 16> pin{};
    uint32_t length = 0;
    test::ScrubDeadStack();
    const int32_t result = Format4_PIN_Block_Decipherment(
        kTdesKsn.c_str(), 20, kTdesBdk.c_str(), 32, c.pan.c_str(),
        static_cast<int32_t>(c.pan.size()), kTdesBlock.c_str(), 16, pin.data(), &length);
    const Bytes dead = test::DeadStack();
    EXPECT_EQ(result, c.valid ? 1 : 0);
    if (c.valid) {
      EXPECT_STREQ(pin.data(), "1234");
    }
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

TEST(PinBlockWipe, Format4ExportCaseA) {
  const Bytes block = AesBlock(0);
  const std::string block_text = Hex(block);
  for (const std::string pan : {"4111111111111111", "4012345678909"}) {
    SCOPED_TRACE(pan);
    const auto secrets = AesSecrets(0, block, pan, false);
    test::WipeRecorder recorder;
    std::array<char, 16> pin{};
    uint32_t length = 0;
    test::ScrubDeadStack();
    const int32_t result = Format4_PIN_Block_Decipherment(
        kAesKsn.c_str(), 24, block_text.c_str(), 32, pan.c_str(), static_cast<int32_t>(pan.size()),
        kAesBdk.c_str(), 32, pin.data(), &length);
    const Bytes dead = test::DeadStack();
    EXPECT_EQ(result, pan == "4111111111111111" ? 1 : 0);
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

TEST(PinBlockWipe, FormatXAndAesFieldExports) {
  for (int method : {0, 1}) {
    const Bytes block = AesBlock(method);
    const std::string block_text = Hex(block);
    for (const std::string pan : {"4111111111111111", "4111111111111129"}) {
      SCOPED_TRACE(std::to_string(method) + " " + pan);
      const bool valid = pan == "4111111111111111";
      const auto pin_secrets = AesSecrets(method, block, pan, false);
      const auto field_secrets = AesSecrets(method, block, pan, true);
      {
        test::WipeRecorder recorder;
        std::array<char, 16> pin{};
        uint32_t length = 0;
        test::ScrubDeadStack();
        const int32_t result = FormatX_PIN_Block_Decipherment(
            method, 2, kAesKsn.c_str(), 24, kAesBdk.c_str(), 32, pan.c_str(), 16,
            block_text.c_str(), 32, pin.data(), &length);
        const Bytes dead = test::DeadStack();
        EXPECT_EQ(result, valid ? 1 : 0);
        ExpectWipedAndGone(recorder, dead, pin_secrets);
      }
      {
        // The whole field is this export's output: it goes to the caller's
        // buffer, and every copy inside the library is wiped.
        test::WipeRecorder recorder;
        std::array<char, 33> text{};
        uint32_t length = 0;
        test::ScrubDeadStack();
        const int32_t result = AES_DUPKT_PIN_Block_Decipher(
            method, 2, kAesKsn.c_str(), 24, kAesBdk.c_str(), 32, pan.c_str(), 16,
            block_text.c_str(), 32, text.data(), &length);
        const Bytes dead = test::DeadStack();
        EXPECT_EQ(result, valid ? 1 : 0);
        if (valid) {
          EXPECT_EQ(std::string(text.data()), kField4);
        }
        ExpectWipedAndGone(recorder, dead, field_secrets);
      }
    }
  }
  // Type 1 (Triple-DES format 0), PAN as given.
  for (const std::string account : {"401234567890", "4012345678909"}) {
    SCOPED_TRACE(account);
    const auto secrets = TdesSecrets(account);
    test::WipeRecorder recorder;
    std::array<char, 16> pin{};
    uint32_t length = 0;
    test::ScrubDeadStack();
    const int32_t result = FormatX_PIN_Block_Decipherment(
        0, 1, kTdesKsn.c_str(), 20, kTdesBdk.c_str(), 32, account.c_str(),
        static_cast<int32_t>(account.size()), kTdesBlock.c_str(), 16, pin.data(), &length);
    const Bytes dead = test::DeadStack();
    EXPECT_EQ(result, account == "401234567890" ? 1 : 0);
    ExpectWipedAndGone(recorder, dead, secrets);
  }
}

// Refusals before any key is made leave none behind either.
TEST(PinBlockWipe, EarlyRefusalsLeaveNoKey) {
  const auto secrets = TdesSecrets("401234567890");
  const struct {
    const char* name;
    std::string ksn, pan;
  } cases[] = {
      {"PAN with a letter", kTdesKsn, "40123456789O9"},
      {"KSN of 19 digits", kTdesKsn.substr(0, 19), "4012345678909"},
      {"counter 0", "FFFF9876543210E00000", "4012345678909"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WipeRecorder recorder;
    std::array<char, 16> pin{};
    uint32_t length = 0;
    test::ScrubDeadStack();
    const int32_t result = Format4_PIN_Block_Decipherment(
        c.ksn.c_str(), static_cast<int32_t>(c.ksn.size()), kTdesBdk.c_str(), 32, c.pan.c_str(),
        static_cast<int32_t>(c.pan.size()), kTdesBlock.c_str(), 16, pin.data(), &length);
    const Bytes dead = test::DeadStack();
    EXPECT_EQ(result, 0);
    ExpectWipedAndGone(recorder, dead, secrets, false);
  }
}

}  // namespace
}  // namespace decryptdll
