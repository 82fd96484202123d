// The ISO 9564-1 format 0-4 calls against the OpenSSL reference of
// iso9564_reference.h on random PINs, PANs, keys and fills: formats 1, 2 and
// 3 have no published vectors, and formats 0 and 4 are checked beyond their
// examples (Triple-DES with two and three keys, AES-128/192/256). Round trips
// through the library's own encode/decode and encipher/decipher, and the
// random fill the library makes itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::isoref::FormatOf;
using test::isoref::PinOf;

struct CipherCase {
  const char* name;
  int format;
  std::size_t key_size;
};

constexpr CipherCase kCipherCases[] = {
    {"format 0, two-key Triple-DES", 0, 16},
    {"format 0, three-key Triple-DES", 0, 24},
    {"format 1, two-key Triple-DES", 1, 16},
    {"format 1, three-key Triple-DES", 1, 24},
    {"format 2, two-key Triple-DES", 2, 16},
    {"format 2, three-key Triple-DES", 2, 24},
    {"format 3, two-key Triple-DES", 3, 16},
    {"format 3, three-key Triple-DES", 3, 24},
    {"format 4, AES-128", 4, 16},
    {"format 4, AES-192", 4, 24},
    {"format 4, AES-256", 4, 32},
};

constexpr int kRandomRuns = 48;

TEST(Iso9564CrossCheck, BlocksAgreeWithTheReferenceOnRandomInputs) {
  for (const CipherCase& c : kCipherCases) {
    SCOPED_TRACE(c.name);
    test::isoref::RandomInputs random(0x9564'0000u +
                                      static_cast<uint64_t>(c.format * 100 + c.key_size));
    for (int run = 0; run < kRandomRuns; ++run) {
      const std::string pin = random.Pin();
      const std::string pan = random.Pan();
      const Bytes key = random.RandomBytes(c.key_size);
      const std::string fill_text = random.FillText(c.format);
      const Bytes fill = FromHex(fill_text);
      SCOPED_TRACE("PIN " + pin + ", PAN " + pan + ", key " + Hex(key) + ", fill " + fill_text);

      const std::string field = test::isoref::PinFieldText(c.format, pin, fill_text);
      const Bytes expected_plain = test::isoref::PlainBlock(c.format, field, pan);
      const Bytes expected_block = test::isoref::EncipherField(c.format, key, field, pan);
      const PinBlockFormat format = FormatOf(c.format);

      PlainPinBlock plain;
      ASSERT_EQ(EncodePinBlock(format, pin, pan, plain, fill), PinBlockStatus::kDone);
      EXPECT_EQ(Hex(plain.bytes.data(), plain.size), Hex(expected_plain));
      ClearPin decoded;
      ASSERT_EQ(DecodePinBlock(format, expected_plain, pan, decoded), PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(decoded), pin);

      test::isoref::KeyHandles handles;
      const PinBlockKey handle = handles.Key(c.format, key);
      std::array<uint8_t, 16> block{};
      std::size_t written = 0;
      ASSERT_EQ(EncipherPinBlock(handle, format, pin, pan, block, written, fill),
                PinBlockStatus::kDone);
      ASSERT_EQ(written, expected_block.size());
      EXPECT_EQ(Hex(block.data(), written), Hex(expected_block));

      ClearPin deciphered;
      ASSERT_EQ(DecipherPinBlock(handle, format, expected_block, pan, deciphered),
                PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(deciphered), pin);

      // Formats 1 and 2 do not read the PAN: none gives the same block.
      if (!IsPanBound(format)) {
        std::array<uint8_t, 16> without_pan{};
        ASSERT_EQ(EncipherPinBlock(handle, format, pin, "", without_pan, written, fill),
                  PinBlockStatus::kDone);
        EXPECT_EQ(Hex(without_pan.data(), written), Hex(expected_block));
      }
    }
  }
}

// Enciphered with the library's own random fill, each block deciphers
// (under the reference) to a field of its format whose fill follows the
// format's rule, and back to the PIN under the library.
TEST(Iso9564CrossCheck, OwnRandomFillFollowsEachFormat) {
  constexpr int kBlocks = 64;
  const std::string pin = "4821";  // the shortest PIN leaves the most fill
  const std::string pan = "4012345678909";
  for (const CipherCase& c : kCipherCases) {
    if (c.key_size != 16) continue;
    SCOPED_TRACE(c.name);
    test::isoref::RandomInputs random(7 + static_cast<uint64_t>(c.format));
    const Bytes key = random.RandomBytes(c.key_size);
    test::isoref::KeyHandles handles;
    const PinBlockKey handle = handles.Key(c.format, key);
    const PinBlockFormat format = FormatOf(c.format);

    std::set<std::string> blocks;
    std::set<char> fill_digits;
    for (int i = 0; i < kBlocks; ++i) {
      std::array<uint8_t, 16> block{};
      std::size_t written = 0;
      ASSERT_EQ(EncipherPinBlock(handle, format, pin, pan, block, written), PinBlockStatus::kDone);
      const Bytes enciphered(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));
      blocks.insert(Hex(enciphered));

      const std::string field = test::isoref::DecipherToFieldText(c.format, key, enciphered, pan);
      ASSERT_EQ(field.substr(0, 6), std::string(1, test::isoref::kHexDigits[c.format]) + "4" + pin);
      const std::string fill = field.substr(6, 10);
      for (char digit : fill) {
        fill_digits.insert(digit);
        switch (c.format) {
          case 0:
          case 2:
            EXPECT_EQ(digit, 'F') << field;
            break;
          case 3:
            EXPECT_TRUE(digit >= 'A' && digit <= 'F') << field;
            break;
          case 4:
            EXPECT_EQ(digit, 'A') << field;
            break;
          default:
            break;
        }
      }
      ClearPin read;
      ASSERT_EQ(DecipherPinBlock(handle, format, enciphered, pan, read), PinBlockStatus::kDone);
      EXPECT_EQ(PinOf(read), pin);
    }
    switch (c.format) {
      case 0:
      case 2:
        // No random fill: one block.
        EXPECT_EQ(blocks.size(), 1u);
        break;
      case 1:
        // 640 random nibbles: every one of the 16 values turns up.
        EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kBlocks));
        EXPECT_EQ(fill_digits.size(), 16u);
        break;
      case 3:
        // 640 random letters: all six of A-F turn up.
        EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kBlocks));
        EXPECT_EQ(fill_digits, (std::set<char>{'A', 'B', 'C', 'D', 'E', 'F'}));
        break;
      case 4:
        // A random half of 8 bytes in every block.
        EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kBlocks));
        break;
    }
  }
}

}  // namespace
}  // namespace decryptdll
