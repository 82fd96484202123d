// The published ISO 9564-1 examples through the format 0-4 calls of
// iso9564.h: the ANSI X9.24-1 format 0 block (PIN field xor PAN field) and
// its encipherments under the DUKPT PIN keys, and the ANSI X9.24-3 format 4
// PIN field and its encipherments under the AES PIN keys.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ciphers/ciphers.h"
#include "iso9564_reference.h"
#include "pinblock/iso9564.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::isoref::FormatOf;
using test::isoref::PinOf;

// ANSI X9.24-1 DUKPT: the PIN encryption key is the transaction key with
// this variant exclusive-ored in.
const Bytes kPinVariant = FromHex("00000000000000FF00000000000000FF");

std::vector<test::TestVector> Examples() {
  return test::LoadTestVectors("pinblock/iso9564_examples.txt");
}

// The PIN and PAN of each published plain block and field (the blocks that
// carry Pin), by PinBlock or PinField.
std::map<std::string, std::pair<std::string, std::string>> PinAndPanByPlainValue() {
  std::map<std::string, std::pair<std::string, std::string>> known;
  for (const auto& v : Examples()) {
    if (!v.Has("Pin")) continue;
    const std::string plain = v.Has("PinBlock") ? v.Get("PinBlock") : v.Get("PinField");
    known[plain] = {v.Get("Pin"), v.Get("Pan")};
  }
  return known;
}

TEST(Iso9564Examples, PlainBlocksAreBuiltAndReadBack) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!v.Has("Pin")) continue;
    SCOPED_TRACE(v.Where());
    ++checked;
    const int format = static_cast<int>(v.Int("Format"));
    const std::string pin = v.Get("Pin");
    const std::string pan = v.Get("Pan");
    // The reference's fields are those the source prints.
    EXPECT_EQ(test::isoref::PanFieldText(format, pan), v.Get("PanField"));
    const std::string field = v.Get("PinField");
    // Format 4's random half is the fill argument.
    const Bytes fill = format == 4 ? FromHex(field.substr(16)) : Bytes(8, 0);
    EXPECT_EQ(test::isoref::PinFieldText(format, pin, Hex(fill)), field);

    PlainPinBlock plain;
    ASSERT_EQ(EncodePinBlock(FormatOf(format), pin, pan, plain, fill), PinBlockStatus::kDone);
    const std::string expected = format == 4 ? field : v.Get("PinBlock");
    EXPECT_EQ(Hex(plain.bytes.data(), plain.size), expected);
    if (format == 0) {
      EXPECT_EQ(Hex(test::reference::Xor(FromHex(field), FromHex(v.Get("PanField")))), expected);
    }

    ClearPin read;
    ASSERT_EQ(DecodePinBlock(FormatOf(format), FromHex(expected), pan, read),
              PinBlockStatus::kDone);
    EXPECT_EQ(PinOf(read), pin);
  }
  EXPECT_EQ(checked, 2);
}

TEST(Iso9564Examples, EncipheredBlocksUnderThePublishedKeys) {
  const auto known = PinAndPanByPlainValue();
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!v.Has("EncryptedPinBlock")) continue;
    SCOPED_TRACE(v.Where());
    ++checked;
    const int format = static_cast<int>(v.Int("Format"));
    const std::string plain = format == 4 ? v.Get("PinField") : v.Get("PinBlock");
    ASSERT_EQ(known.count(plain), 1u) << "no published PIN and PAN for " << plain;
    const auto& [pin, pan] = known.at(plain);
    const Bytes key = format == 4 ? v.Bytes("PinKey")
                                  : test::reference::Xor(v.Bytes("TransactionKey"), kPinVariant);
    const Bytes fill = format == 4 ? FromHex(plain.substr(16)) : Bytes{};
    const Bytes expected = v.Bytes("EncryptedPinBlock");
    // The reference agrees with the source, so that the cross-checks of the
    // unpublished formats rest on a reference that is right here.
    const std::string field =
        test::isoref::PinFieldText(format, pin, Hex(fill.empty() ? Bytes(8) : fill));
    EXPECT_EQ(Hex(test::isoref::EncipherField(format, key, field, pan)), Hex(expected))
        << "reference";

    test::isoref::KeyHandles handles;
    const PinBlockKey handle = handles.Key(format, key);
    std::array<uint8_t, 16> block{};
    std::size_t written = 99;
    ASSERT_EQ(EncipherPinBlock(handle, FormatOf(format), pin, pan, block, written, fill),
              PinBlockStatus::kDone);
    ASSERT_EQ(written, expected.size());
    EXPECT_EQ(Hex(block.data(), written), Hex(expected));

    ClearPin read;
    ASSERT_EQ(DecipherPinBlock(handle, FormatOf(format), expected, pan, read),
              PinBlockStatus::kDone);
    EXPECT_EQ(PinOf(read), pin);
  }
  EXPECT_EQ(checked, 8 + 21 + 13);
}

}  // namespace
}  // namespace decryptdll
