// ISO 9564-1 PIN block translation: every pair of formats, under Triple-DES
// and AES keys on either side; the pairs ISO 9564-1 forbids refused before
// anything is deciphered; a block under the wrong key refused with the
// malformed-field reason; and the clear PIN and fields of a translation
// wiped, none left in the output of a refusal.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "ciphers/ciphers.h"
#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "support/test_util.h"
#include "support/wipe_check.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::isoref::FormatOf;
using test::isoref::PinOf;

// The pairs ISO 9564-1 lets a block be translated between: into format 1
// only from format 1.
bool Allowed(int from, int to) { return to != 1 || from == 1; }

TEST(Iso9564Translate, EveryPairOfFormats) {
  test::isoref::RandomInputs random(0x7A45);
  for (int from = 0; from <= 4; ++from) {
    for (int to = 0; to <= 4; ++to) {
      SCOPED_TRACE("format " + std::to_string(from) + " into format " + std::to_string(to));
      EXPECT_EQ(MayTranslate(FormatOf(from), FormatOf(to)), Allowed(from, to));
      // The source key two-key Triple-DES or AES-128, the target three-key
      // Triple-DES or AES-256.
      const Bytes from_key_bytes = random.RandomBytes(16);
      const Bytes to_key_bytes = random.RandomBytes(to == 4 ? 32 : 24);
      test::isoref::KeyHandles from_handles;
      test::isoref::KeyHandles to_handles;
      const PinBlockKey from_key = from_handles.Key(from, from_key_bytes);
      const PinBlockKey to_key = to_handles.Key(to, to_key_bytes);

      for (int run = 0; run < 8; ++run) {
        const std::string pin = random.Pin();
        const std::string pan = random.Pan();
        const std::string from_fill = random.FillText(from);
        const std::string to_fill = random.FillText(to);
        SCOPED_TRACE("PIN " + pin + ", PAN " + pan);
        const Bytes block = test::isoref::EncipherField(
            from, from_key_bytes, test::isoref::PinFieldText(from, pin, from_fill), pan);

        std::array<uint8_t, 16> out;
        out.fill(0x5A);
        std::size_t written = 99;
        const PinBlockStatus status =
            TranslatePinBlock(from_key, FormatOf(from), to_key, FormatOf(to), pan, block, out,
                              written, FromHex(to_fill));
        if (!Allowed(from, to)) {
          EXPECT_EQ(status, PinBlockStatus::kTranslationRefused);
          EXPECT_EQ(written, 0u);
          EXPECT_EQ(Hex(out.data(), out.size()), Hex(Bytes(16, 0x5A)));
          continue;
        }
        ASSERT_EQ(status, PinBlockStatus::kDone);
        ASSERT_EQ(written, PinBlockSize(FormatOf(to)));
        // The block the reference builds from the same PIN and fill.
        const Bytes expected = test::isoref::EncipherField(
            to, to_key_bytes, test::isoref::PinFieldText(to, pin, to_fill), pan);
        EXPECT_EQ(Hex(out.data(), written), Hex(expected));
        ClearPin read;
        ASSERT_EQ(DecipherPinBlock(to_key, FormatOf(to), expected, pan, read),
                  PinBlockStatus::kDone);
        EXPECT_EQ(PinOf(read), pin);

        // With the library's own fill, the block still holds the PIN.
        std::array<uint8_t, 16> own_fill{};
        ASSERT_EQ(TranslatePinBlock(from_key, FormatOf(from), to_key, FormatOf(to), pan, block,
                                    own_fill, written),
                  PinBlockStatus::kDone);
        const Bytes translated(own_fill.begin(),
                               own_fill.begin() + static_cast<std::ptrdiff_t>(written));
        ASSERT_EQ(DecipherPinBlock(to_key, FormatOf(to), translated, pan, read),
                  PinBlockStatus::kDone);
        EXPECT_EQ(PinOf(read), pin);
      }
    }
  }
}

// Translated in place: the block and the output are one buffer.
TEST(Iso9564Translate, InPlace) {
  TdesKey tdes;
  ASSERT_TRUE(tdes.SetKey(FromHex("0123456789ABCDEFFEDCBA9876543210")));
  AesKey aes;
  ASSERT_TRUE(aes.SetKey(FromHex("000102030405060708090A0B0C0D0E0F")));
  const std::string pan = "4012345678909";
  std::array<uint8_t, 16> buffer{};
  std::size_t written = 0;
  ASSERT_EQ(EncipherPinBlock(tdes, PinBlockFormat::k0, "97531", pan, buffer, written),
            PinBlockStatus::kDone);
  ASSERT_EQ(TranslatePinBlock(tdes, PinBlockFormat::k0, aes, PinBlockFormat::k4, pan,
                              std::span(buffer).first(8), buffer, written),
            PinBlockStatus::kDone);
  ASSERT_EQ(written, 16u);
  ASSERT_EQ(TranslatePinBlock(aes, PinBlockFormat::k4, tdes, PinBlockFormat::k3, pan, buffer,
                              buffer, written),
            PinBlockStatus::kDone);
  ASSERT_EQ(written, 8u);
  ClearPin pin;
  ASSERT_EQ(DecipherPinBlock(tdes, PinBlockFormat::k3, std::span(buffer).first(8), pan, pin),
            PinBlockStatus::kDone);
  EXPECT_EQ(PinOf(pin), "97531");
}

// What a translation refuses, each with its reason; the output is not
// written.
TEST(Iso9564Translate, RefusalsLeaveTheOutputUnwritten) {
  TdesKey tdes;
  ASSERT_TRUE(tdes.SetKey(FromHex("0123456789ABCDEFFEDCBA9876543210")));
  TdesKey other_tdes;
  ASSERT_TRUE(other_tdes.SetKey(FromHex("FEDCBA98765432100123456789ABCDEF")));
  AesKey aes;
  ASSERT_TRUE(aes.SetKey(FromHex("000102030405060708090A0B0C0D0E0F")));
  AesKey other_aes;
  ASSERT_TRUE(other_aes.SetKey(FromHex("0F0E0D0C0B0A09080706050403020100")));
  TdesKey unkeyed;
  const std::string pan = "4012345678909";

  std::array<uint8_t, 16> block0{};
  std::array<uint8_t, 16> block4{};
  std::size_t written = 0;
  ASSERT_EQ(EncipherPinBlock(tdes, PinBlockFormat::k0, "1234", pan, block0, written),
            PinBlockStatus::kDone);
  ASSERT_EQ(EncipherPinBlock(aes, PinBlockFormat::k4, "1234", pan, block4, written),
            PinBlockStatus::kDone);
  const Bytes format0(block0.begin(), block0.begin() + 8);
  const Bytes format4(block4.begin(), block4.end());

  struct Case {
    const char* name;
    PinBlockKey from_key;
    PinBlockFormat from;
    PinBlockKey to_key;
    PinBlockFormat to;
    std::string pan;
    Bytes block;
    std::size_t out_size;
    Bytes fill;
    PinBlockStatus status;
  };
  const Case cases[] = {
      {"format 0 under the wrong key",
       other_tdes,
       PinBlockFormat::k0,
       aes,
       PinBlockFormat::k4,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kMalformedField},
      {"format 4 under the wrong key",
       other_aes,
       PinBlockFormat::k4,
       tdes,
       PinBlockFormat::k0,
       pan,
       format4,
       16,
       {},
       PinBlockStatus::kMalformedField},
      {"format 4 with the wrong PAN",
       aes,
       PinBlockFormat::k4,
       tdes,
       PinBlockFormat::k3,
       "4111111111111111",
       format4,
       16,
       {},
       PinBlockStatus::kMalformedField},
      {"format 0 named format 3",
       tdes,
       PinBlockFormat::k3,
       tdes,
       PinBlockFormat::k0,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kMalformedField},
      {"format 0 into format 1",
       tdes,
       PinBlockFormat::k0,
       tdes,
       PinBlockFormat::k1,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kTranslationRefused},
      {"format 4 into format 1",
       aes,
       PinBlockFormat::k4,
       tdes,
       PinBlockFormat::k1,
       pan,
       format4,
       16,
       {},
       PinBlockStatus::kTranslationRefused},
      {"target key of the wrong type",
       tdes,
       PinBlockFormat::k0,
       tdes,
       PinBlockFormat::k4,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kWrongKeyType},
      {"source key of the wrong type",
       aes,
       PinBlockFormat::k0,
       aes,
       PinBlockFormat::k4,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kWrongKeyType},
      {"unkeyed target key",
       tdes,
       PinBlockFormat::k0,
       unkeyed,
       PinBlockFormat::k3,
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kKeyNotUsable},
      {"unknown target format",
       tdes,
       PinBlockFormat::k0,
       tdes,
       static_cast<PinBlockFormat>(6),
       pan,
       format0,
       16,
       {},
       PinBlockStatus::kUnknownFormat},
      {"block of the target's length",
       tdes,
       PinBlockFormat::k0,
       aes,
       PinBlockFormat::k4,
       pan,
       format4,
       16,
       {},
       PinBlockStatus::kBadLength},
      {"fill of 4 bytes", tdes, PinBlockFormat::k0, tdes, PinBlockFormat::k3, pan, format0, 16,
       Bytes(4, 0xAA), PinBlockStatus::kBadLength},
      {"format 3 fill with a digit", tdes, PinBlockFormat::k0, tdes, PinBlockFormat::k3, pan,
       format0, 16, Bytes(8, 0x99), PinBlockStatus::kBadFill},
      {"PAN without its check digit",
       tdes,
       PinBlockFormat::k0,
       aes,
       PinBlockFormat::k4,
       "401234567890",
       format0,
       16,
       {},
       PinBlockStatus::kBadPan},
      {"output too short",
       tdes,
       PinBlockFormat::k0,
       aes,
       PinBlockFormat::k4,
       pan,
       format0,
       15,
       {},
       PinBlockStatus::kBufferTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 16> out;
    out.fill(0x5A);
    std::size_t out_written = 99;
    EXPECT_EQ(TranslatePinBlock(c.from_key, c.from, c.to_key, c.to, c.pan, c.block,
                                std::span(out).first(c.out_size), out_written, c.fill),
              c.status);
    EXPECT_EQ(out_written, c.status == PinBlockStatus::kBufferTooSmall ? 16u : 0u);
    EXPECT_EQ(Hex(out.data(), out.size()), Hex(Bytes(16, 0x5A)));
  }
}

// The clear PIN and the plain fields of both sides are wiped by the
// translation itself; the caller is handed only the enciphered block.
TEST(Iso9564Translate, ClearPinAndFieldsAreWiped) {
  TdesKey tdes;
  ASSERT_TRUE(tdes.SetKey(FromHex("0123456789ABCDEFFEDCBA9876543210")));
  AesKey aes;
  ASSERT_TRUE(aes.SetKey(FromHex("000102030405060708090A0B0C0D0E0F")));
  const std::string pin = "738291046512";
  const std::string pan = "4012345678909";
  const std::string random_half = "0123456789ABCDEF";
  std::array<uint8_t, 16> block{};
  std::size_t written = 0;
  ASSERT_EQ(EncipherPinBlock(tdes, PinBlockFormat::k0, pin, pan, block, written),
            PinBlockStatus::kDone);

  std::array<uint8_t, 16> out{};
  {
    test::WipeRecorder recorder;
    ASSERT_EQ(TranslatePinBlock(tdes, PinBlockFormat::k0, aes, PinBlockFormat::k4, pan,
                                std::span(block).first(8), out, written, FromHex(random_half)),
              PinBlockStatus::kDone);
    const Bytes pin_text(pin.begin(), pin.end());
    EXPECT_TRUE(recorder.Wiped(pin_text)) << "clear PIN";
    const Bytes source_plain =
        test::isoref::PlainBlock(0, test::isoref::PinFieldText(0, pin, ""), pan);
    EXPECT_TRUE(recorder.Wiped(source_plain)) << "deciphered format 0 block";
    const Bytes target_field = FromHex(test::isoref::PinFieldText(4, pin, random_half));
    EXPECT_TRUE(recorder.Wiped(target_field)) << "format 4 PIN field";
  }
  ClearPin read;
  ASSERT_EQ(DecipherPinBlock(aes, PinBlockFormat::k4, out, pan, read), PinBlockStatus::kDone);
  EXPECT_EQ(PinOf(read), pin);

  // A refusal under the wrong key wipes what it deciphered as well.
  AesKey wrong;
  ASSERT_TRUE(wrong.SetKey(FromHex("FFFEFDFCFBFAF9F8F7F6F5F4F3F2F1F0")));
  const Bytes enciphered(out.begin(), out.end());
  test::WipeRecorder recorder;
  std::array<uint8_t, 16> refused;
  refused.fill(0x5A);
  EXPECT_EQ(TranslatePinBlock(wrong, PinBlockFormat::k4, tdes, PinBlockFormat::k0, pan, enciphered,
                              refused, written),
            PinBlockStatus::kMalformedField);
  EXPECT_EQ(Hex(refused.data(), refused.size()), Hex(Bytes(16, 0x5A)));
  const Bytes noise = FromHex(test::isoref::DecipherToFieldText(
      4, FromHex("FFFEFDFCFBFAF9F8F7F6F5F4F3F2F1F0"), enciphered, pan));
  EXPECT_TRUE(recorder.Wiped(noise)) << "field deciphered under the wrong key";
}

}  // namespace
}  // namespace decryptdll
