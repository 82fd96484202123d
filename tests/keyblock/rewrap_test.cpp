// Re-wrap: a key moved from one KBPK and version to another in one call
// unwraps under the new KBPK to the same key with the same header, its
// padding block made for the new cipher block and its KP recomputed.
#include <gtest/gtest.h>

#include <string>

#include "keyblock/key_block.h"
#include "keyblock/key_block_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

namespace ref = test::key_block_reference;
using test::Bytes;
using test::Hex;
using test::RandomBytes;

// The lengths differ on purpose, 32 bytes for D, 24 for B and 16 for A and C, so that most moves
// between versions also change the KBPK length.
Bytes KbpkFor(char version) { return RandomBytes(version == 'D' ? 32 : version == 'B' ? 24 : 16); }

// All 16 pairs run, a version to itself included, each with a KP of either check value method.
TEST(KeyBlockRewrap, EveryVersionToEveryVersion) {
  for (char from : {'A', 'B', 'C', 'D'}) {
    for (char to : {'A', 'B', 'C', 'D'}) {
      for (KcvMethod method : {KcvMethod::kLegacy, KcvMethod::kCmac}) {
        SCOPED_TRACE(std::string(1, from) + " to " + to);
        const Bytes old_kbpk = KbpkFor(from);
        const Bytes new_kbpk = KbpkFor(to);
        const Bytes key = RandomBytes(24);
        KeyBlockHeader header;
        header.version = from;
        header.key_usage = "B0";
        header.algorithm = 'T';
        header.mode_of_use = 'X';
        header.key_version = "07";
        header.exportability = 'S';
        OptionalBlock kp;
        // KP has to be made from the old KBPK with the cipher of the old version, because the
        // re-wrap first unwraps the block and a KP that does not match is refused there.
        ASSERT_TRUE(MakeCheckValueBlock("KP", KbpkAlgorithm(from), old_kbpk, method, kp).ok());
        // KP stands between two other blocks, so replacing it must leave its neighbours in place.
        header.optional_blocks = {{"KS", "FFFF9876543210E0"}, kp, {"TS", "20200818221218Z"}};
        const WrapResult wrapped = WrapKeyBlock(old_kbpk, header, key);
        ASSERT_TRUE(wrapped.status.ok());

        const WrapResult moved = RewrapKeyBlock(old_kbpk, wrapped.key_block, new_kbpk, to);
        ASSERT_TRUE(moved.status.ok()) << KeyBlockErrorName(moved.status.error);
        EXPECT_EQ(to, moved.key_block[0]);
        const UnwrapResult unwrapped = UnwrapKeyBlock(new_kbpk, moved.key_block);
        ASSERT_TRUE(unwrapped.status.ok()) << KeyBlockErrorName(unwrapped.status.error);
        // Compared as hexadecimal text so that a failure prints both keys.
        EXPECT_EQ(Hex(key), Hex(unwrapped.key.data(), unwrapped.key.size()));
        EXPECT_EQ("B0", unwrapped.header.key_usage);
        EXPECT_EQ('X', unwrapped.header.mode_of_use);
        EXPECT_EQ("07", unwrapped.header.key_version);
        EXPECT_EQ('S', unwrapped.header.exportability);
        // This has to be an ASSERT: the next line dereferences the pointer.
        ASSERT_NE(nullptr, unwrapped.header.Find("KS"));
        EXPECT_EQ("FFFF9876543210E0", unwrapped.header.Find("KS")->value);
        ASSERT_NE(nullptr, unwrapped.header.Find("TS"));
        // KP now describes the new KBPK (by the reference's check value).
        const OptionalBlock* new_kp = unwrapped.header.Find("KP");
        ASSERT_NE(nullptr, new_kp);
        // The check value follows the cipher of the new version, AES for D and Triple-DES for the
        // others, whatever the old version was.
        const char algorithm = to == 'D' ? 'A' : 'T';
        // The method and length of the old KP are kept: 5 bytes for CMAC, giving "01" and 10
        // digits, or 3 bytes for legacy, giving "00" and 6 digits.
        const std::size_t length = method == KcvMethod::kCmac ? 5 : 3;
        EXPECT_EQ(method == KcvMethod::kCmac
                      ? "01" + Hex(ref::CmacKcv(algorithm, new_kbpk, length))
                      : "00" + Hex(ref::LegacyKcv(algorithm, new_kbpk, length)),
                  new_kp->value);
        // The old KBPK does not open it.
        EXPECT_FALSE(UnwrapKeyBlock(old_kbpk, moved.key_block).status.ok());
      }
    }
  }
}

TEST(KeyBlockRewrap, KeepsTheVersionByDefault) {
  const Bytes old_kbpk = RandomBytes(32);
  const Bytes new_kbpk = RandomBytes(16);
  // The header keeps its default version, which the check for 'D' below relies on. The KBPK goes
  // from 32 to 16 bytes, both valid for version D, so its length does not decide the version.
  KeyBlockHeader header;
  const WrapResult wrapped = WrapKeyBlock(old_kbpk, header, RandomBytes(32));
  ASSERT_TRUE(wrapped.status.ok());
  const WrapResult moved = RewrapKeyBlock(old_kbpk, wrapped.key_block, new_kbpk);
  ASSERT_TRUE(moved.status.ok());
  EXPECT_EQ('D', moved.key_block[0]);
  EXPECT_TRUE(UnwrapKeyBlock(new_kbpk, moved.key_block).status.ok());
}

// A 16-byte legacy check value of an AES KBPK is cut to the 8 bytes a
// Triple-DES KBPK has.
TEST(KeyBlockRewrap, CutsALongKpToTheNewCipherBlock) {
  const Bytes old_kbpk = RandomBytes(16);
  const Bytes new_kbpk = RandomBytes(16);
  KeyBlockHeader header;
  // A full AES block of check value: "00" and 32 digits. The default version D makes the first
  // wrap use AES, so this KP matches its KBPK.
  header.optional_blocks = {{"KP", "00" + Hex(ref::LegacyKcv('A', old_kbpk, 16))}};
  const WrapResult wrapped = WrapKeyBlock(old_kbpk, header, RandomBytes(16));
  ASSERT_TRUE(wrapped.status.ok()) << KeyBlockErrorName(wrapped.status.error);
  const WrapResult moved = RewrapKeyBlock(old_kbpk, wrapped.key_block, new_kbpk, 'B');
  ASSERT_TRUE(moved.status.ok());
  const UnwrapResult unwrapped = UnwrapKeyBlock(new_kbpk, moved.key_block);
  ASSERT_TRUE(unwrapped.status.ok());
  // An 8-byte Triple-DES block yields only "00" and 16 digits, so the old length of 16 bytes
  // cannot be kept.
  EXPECT_EQ("00" + Hex(ref::LegacyKcv('T', new_kbpk, 8)), unwrapped.header.Find("KP")->value);
}

TEST(KeyBlockRewrap, Refusals) {
  // One 16-byte KBPK serves both sides, since versions B and D each accept that length.
  const Bytes kbpk = RandomBytes(16);
  KeyBlockHeader header;
  header.version = 'B';
  header.algorithm = 'T';
  const WrapResult wrapped = WrapKeyBlock(kbpk, header, RandomBytes(16));
  ASSERT_TRUE(wrapped.status.ok());
  // The unwrap's refusal, at its position in the old block.
  std::string altered = wrapped.key_block;
  // Offset 7 is the algorithm, after 1 version character, 4 length digits and 2 of key usage. The
  // field is checked before the MAC, so its own error comes back although the MAC no longer fits
  // either.
  altered[7] = 'Q';
  EXPECT_EQ(KeyBlockError::kBadAlgorithm, RewrapKeyBlock(kbpk, altered, kbpk, 'D').status.error);
  // A random KBPK of a valid length passes the length check and is caught only by the MAC.
  const WrapResult under_other = RewrapKeyBlock(RandomBytes(16), wrapped.key_block, kbpk, 'D');
  EXPECT_EQ(KeyBlockError::kBadMac, under_other.status.error);
  // The old block is version B, whose MAC is 8 bytes or 16 digits. The position counts in that
  // block, not in the version D block asked for.
  EXPECT_EQ(wrapped.key_block.size() - 16, under_other.status.position);
  // The new version and KBPK.
  EXPECT_EQ(KeyBlockError::kUnsupportedVersion,
            RewrapKeyBlock(kbpk, wrapped.key_block, kbpk, 'E').status.error);
  // 32 bytes is no KBPK length for version A, though it would do for version D.
  EXPECT_EQ(KeyBlockError::kWrongKbpk,
            RewrapKeyBlock(kbpk, wrapped.key_block, RandomBytes(32), 'A').status.error);
  // The same block and KBPK succeed with a valid target, so the refusals above come from the one
  // argument each of them changes.
  EXPECT_FALSE(RewrapKeyBlock(kbpk, wrapped.key_block, kbpk, 'D').key_block.empty());
}

}  // namespace
}  // namespace decryptdll
