// The published key blocks of ANSI TR-31:2018 Annex A.7, ISO 20038:2017
// Annex B and ANSI X9.143-2021 section 8 (tests/data/keyblock): every valid
// one unwraps to its key with the published header, the derived KBEK and
// KBMK match where the example lists them (for the library and the test's
// OpenSSL reference alike), and the examples with published errors are
// refused for exactly that error.
#include <gtest/gtest.h>

#include <string>

#include "keyblock/binding_keys.h"
#include "keyblock/key_block.h"
#include "keyblock/key_block_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

namespace ref = test::key_block_reference;
using test::Bytes;
using test::Hex;

std::vector<test::TestVector> Examples() {
  return test::LoadTestVectors("keyblock/tr31_examples.txt");
}

std::string HexOf(const SecureBuffer& key) { return Hex(key.data(), key.size()); }

std::size_t HeaderLengthOf(const std::string& block) {
  KeyBlockHeader header;
  std::size_t length = 0;
  EXPECT_TRUE(ParseKeyBlockHeader(block, header, length).ok()) << block.substr(0, 40);
  return length;
}

// The examples whose published block is valid as it stands: all of versions
// A-D but X9.143 8.2, whose KS block is not hexadecimal (tested below).
bool IsValidExample(const test::TestVector& v) {
  return v.Has("KeyBlock") && v.Get("Version") != "E" && v.Get("Example") != "X9.143-2021 8.2";
}

TEST(KeyBlockKnownAnswers, DerivedKeysOfTheExamples) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!v.Has("Kbek") || v.Get("Version") == "E") continue;
    SCOPED_TRACE(v.Get("Example"));
    const char version = v.Get("Version")[0];
    BindingKeys keys;
    ASSERT_TRUE(DeriveBindingKeys(version, v.Bytes("Kbpk"), keys));
    EXPECT_EQ(v.Get("Kbek"), Hex(Bytes(keys.kbek().begin(), keys.kbek().end())));
    EXPECT_EQ(v.Get("Kbmk"), Hex(Bytes(keys.kbmk().begin(), keys.kbmk().end())));
    const ref::BindingKeys reference = ref::Derive(version, v.Bytes("Kbpk"));
    EXPECT_EQ(v.Get("Kbek"), Hex(reference.kbek));
    EXPECT_EQ(v.Get("Kbmk"), Hex(reference.kbmk));
    ++checked;
  }
  EXPECT_EQ(6, checked);
}

TEST(KeyBlockKnownAnswers, PublishedBlocksUnwrapToTheirKeys) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!IsValidExample(v)) continue;
    SCOPED_TRACE(v.Get("Example"));
    const std::string block = v.Get("KeyBlock");
    const Bytes kbpk = v.Bytes("Kbpk");
    const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, block);
    ASSERT_TRUE(unwrapped.status.ok())
        << KeyBlockErrorName(unwrapped.status.error) << " at " << unwrapped.status.position;
    EXPECT_EQ(v.Get("Key"), HexOf(unwrapped.key));
    const std::size_t header_length = HeaderLengthOf(block);
    EXPECT_EQ(v.Get("Header"), block.substr(0, header_length));

    // The fields as read, against the published header text.
    const std::string& text = v.Get("Header");
    const KeyBlockHeader& header = unwrapped.header;
    EXPECT_EQ(text[0], header.version);
    EXPECT_EQ(text.substr(5, 2), header.key_usage);
    EXPECT_EQ(text[7], header.algorithm);
    EXPECT_EQ(text[8], header.mode_of_use);
    EXPECT_EQ(text.substr(9, 2), header.key_version);
    EXPECT_EQ(text[11], header.exportability);
    EXPECT_EQ(std::stoul(text.substr(12, 2)), header.optional_blocks.size());
    if (v.Has("Ksn")) {
      ASSERT_NE(nullptr, header.Find("KS"));
      EXPECT_EQ(v.Get("Ksn"), header.Find("KS")->value);
    }
    if (v.Has("KbpkKcv")) {
      ASSERT_NE(nullptr, header.Find("KP"));
      EXPECT_EQ("01" + v.Get("KbpkKcv"), header.Find("KP")->value);
    }
    if (v.Has("TimeStamp")) {
      ASSERT_NE(nullptr, header.Find("TS"));
      EXPECT_EQ(v.Get("TimeStamp"), header.Find("TS")->value);
    }

    // The OpenSSL reference reads the same payload.
    const Bytes payload = ref::Unwrap(header.version, kbpk, block, header_length);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(v.Get("Key"), Hex(test::Slice(payload, 2, unwrapped.key.size())));
    ++checked;
  }
  EXPECT_EQ(11, checked);
}

// A published block is one wrap of its key with some padding: the wrap with
// that padding (read back by the reference) is the published block, which
// ties the library's wrap to the examples, obfuscated and not.
TEST(KeyBlockKnownAnswers, WrapWithThePublishedPaddingGivesThePublishedBlock) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!IsValidExample(v)) continue;
    SCOPED_TRACE(v.Get("Example"));
    const std::string block = v.Get("KeyBlock");
    const Bytes kbpk = v.Bytes("Kbpk");
    const Bytes key = v.Bytes("Key");
    const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, block);
    ASSERT_TRUE(unwrapped.status.ok());
    const std::size_t header_length = HeaderLengthOf(block);
    const Bytes payload = ref::Unwrap(unwrapped.header.version, kbpk, block, header_length);
    ASSERT_LT(2 + key.size(), payload.size());
    const Bytes padding(payload.begin() + 2 + static_cast<long>(key.size()), payload.end());
    // Which padding rule the example followed: obfuscated when the field is
    // longer than the key needs.
    const std::size_t cipher_block = unwrapped.header.version == 'D' ? 16 : 8;
    const bool obfuscated = padding.size() >= cipher_block;
    WrapOptions options;
    options.obfuscate_key_length = obfuscated;
    options.padding = padding;
    const WrapResult wrapped = WrapKeyBlock(kbpk, unwrapped.header, key, options);
    ASSERT_TRUE(wrapped.status.ok()) << KeyBlockErrorName(wrapped.status.error);
    EXPECT_EQ(block, wrapped.key_block);
    ++checked;
  }
  EXPECT_EQ(11, checked);
}

// ISO 20038 B.3 prints the key before its odd-parity adjustment; the block
// holds the adjusted key, and both have one check value.
TEST(KeyBlockKnownAnswers, Iso20038B3HoldsTheParityAdjustedKey) {
  for (const auto& v : Examples()) {
    if (v.Get("Example") != "ISO 20038:2017 B.3") continue;
    const UnwrapResult unwrapped = UnwrapKeyBlock(v.Bytes("Kbpk"), v.Get("KeyBlock"));
    ASSERT_TRUE(unwrapped.status.ok());
    EXPECT_EQ(v.Get("Key"), HexOf(unwrapped.key));
    EXPECT_NE(v.Get("PublishedKey"), HexOf(unwrapped.key));
    EXPECT_EQ(Hex(ref::LegacyKcv('T', v.Bytes("PublishedKey"), 3)),
              Hex(ref::LegacyKcv('T', v.Bytes("Key"), 3)));
    return;
  }
  FAIL() << "no ISO 20038 B.3 example";
}

// X9.143 8.2 carries "VM9A" in its KS block, which is not hexadecimal: the
// block is refused at that optional block, though its MAC and encryption
// reproduce under the reference.
TEST(KeyBlockKnownAnswers, X9143Section82IsRefusedForItsKeySetIdentifier) {
  for (const auto& v : Examples()) {
    if (v.Get("Example") != "X9.143-2021 8.2") continue;
    const std::string block = v.Get("KeyBlock");
    const Bytes kbpk = v.Bytes("Kbpk");
    const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, block);
    EXPECT_EQ(KeyBlockError::kBadOptionalBlockValue, unwrapped.status.error);
    EXPECT_EQ(block.find("KS08VM9A"), unwrapped.status.position);
    EXPECT_TRUE(unwrapped.key.empty());
    const Bytes payload = ref::Unwrap('D', kbpk, block, v.Get("Header").size());
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(v.Get("Key"), Hex(test::Slice(payload, 2, 32)));
    return;
  }
  FAIL() << "no X9.143 8.2 example";
}

// X9.143 8.3.2.1 and 8.3.2.2 state a length their blocks do not have; with
// the length corrected the MAC fails. Wrapping the key with the corrected
// header round-trips.
TEST(KeyBlockKnownAnswers, X9143Section832BlocksAreRefused) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (!v.Has("PublishedKeyBlock")) continue;
    SCOPED_TRACE(v.Get("Example"));
    const Bytes kbpk = v.Bytes("Kbpk");
    std::string block = v.Get("PublishedKeyBlock");
    const UnwrapResult published = UnwrapKeyBlock(kbpk, block);
    EXPECT_EQ(KeyBlockError::kBadLength, published.status.error);
    EXPECT_EQ(1u, published.status.position);

    const std::string corrected = v.Get("CorrectedHeader");
    ASSERT_EQ(block.size(), std::stoul(corrected.substr(1, 4)));
    block.replace(0, corrected.size(), corrected);
    EXPECT_EQ(KeyBlockError::kBadMac, UnwrapKeyBlock(kbpk, block).status.error);

    KeyBlockHeader header;
    std::size_t header_length = 0;
    ASSERT_TRUE(ParseKeyBlockHeader(block, header, header_length).ok());
    const WrapResult wrapped = WrapKeyBlock(kbpk, header, v.Bytes("Key"));
    ASSERT_TRUE(wrapped.status.ok());
    EXPECT_EQ(corrected, wrapped.key_block.substr(0, corrected.size()));
    const UnwrapResult again = UnwrapKeyBlock(kbpk, wrapped.key_block);
    ASSERT_TRUE(again.status.ok());
    EXPECT_EQ(v.Get("Key"), HexOf(again.key));
    ++checked;
  }
  EXPECT_EQ(2, checked);
}

TEST(KeyBlockKnownAnswers, VersionEIsUnsupported) {
  int checked = 0;
  for (const auto& v : Examples()) {
    if (v.Get("Version") != "E") continue;
    const UnwrapResult unwrapped = UnwrapKeyBlock(v.Bytes("Kbpk"), v.Get("KeyBlock"));
    EXPECT_EQ(KeyBlockError::kUnsupportedVersion, unwrapped.status.error);
    EXPECT_EQ(0u, unwrapped.status.position);
    ++checked;
  }
  EXPECT_EQ(1, checked);
}

}  // namespace
}  // namespace decryptdll
