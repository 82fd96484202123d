// Key components: the XOR of two or more components against the test's own
// XOR, check values against the OpenSSL reference for every algorithm and
// method, and each refusal with the index of the component refused.
#include "keyblock/key_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyblock/key_block_reference.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

namespace ref = test::key_block_reference;
using test::Bytes;
using test::Hex;
using test::RandomBytes;

Bytes ReferenceKcv(char algorithm, const Bytes& key, KcvMethod method, std::size_t length) {
  return method == KcvMethod::kCmac ? ref::CmacKcv(algorithm, key, length)
                                    : ref::LegacyKcv(algorithm, key, length);
}

// Runs six algorithm and size pairs with 2, 3 and 5 components under both methods, 36
// combinations. The components are random, so the expected key is built up alongside them.
TEST(KeyComponents, CombineAndCheck) {
  struct Case {
    char algorithm;
    std::size_t size;
  };
  for (const Case c :
       {Case{'T', 16}, Case{'T', 24}, Case{'D', 8}, Case{'A', 16}, Case{'A', 24}, Case{'A', 32}}) {
    for (std::size_t count : {2u, 3u, 5u}) {
      for (KcvMethod method : {KcvMethod::kLegacy, KcvMethod::kCmac}) {
        SCOPED_TRACE(testing::Message() << c.algorithm << c.size << " x" << count);
        std::vector<Bytes> values;
        std::vector<Bytes> kcvs;
        std::vector<KeyComponent> components;
        // Zero is the neutral start for XOR: after the first round expected equals the first
        // component.
        Bytes expected(c.size, 0);
        for (std::size_t i = 0; i < count; ++i) {
          values.push_back(RandomBytes(c.size));
          // Check values take 3, 4 and 5 bytes in turn, so different truncations have to be
          // accepted. The loop below passes those at even places: with five components, lengths 3,
          // 5 and 4 for places 0, 2 and 4.
          kcvs.push_back(ReferenceKcv(c.algorithm, values.back(), method, 3 + i % 3));
          expected = test::reference::Xor(expected, values.back());
        }
        // The check values go in as spans over kcvs, so kcvs has to stay unchanged until the
        // combine call is done.
        for (std::size_t i = 0; i < count; ++i) {
          // Every other component without a check value.
          components.push_back(
              {values[i],
               i % 2 == 0 ? std::span<const uint8_t>(kcvs[i]) : std::span<const uint8_t>(),
               method});
        }
        // The method argument sets how the result's check value is made; the components name
        // theirs separately.
        const CombinedKey combined = CombineKeyComponents(c.algorithm, components, method);
        ASSERT_TRUE(combined.status.ok()) << KeyBlockErrorName(combined.status.error);
        EXPECT_EQ(Hex(expected), Hex(combined.key.data(), combined.key.size()));
        // The result's check value has one length per method, whatever lengths the components
        // brought.
        const std::size_t length = method == KcvMethod::kCmac ? 5 : 3;
        ASSERT_EQ(length, combined.check_value_length);
        EXPECT_EQ(Hex(ReferenceKcv(c.algorithm, expected, method, length)),
                  Hex(combined.check_value, combined.check_value_length));
      }
    }
  }
}

// Without a method, Triple-DES and DES check values are legacy and AES ones
// CMAC, for the components and the result alike.
TEST(KeyComponents, UsualMethodPerAlgorithm) {
  for (char algorithm : {'T', 'A'}) {
    const KcvMethod usual = algorithm == 'A' ? KcvMethod::kCmac : KcvMethod::kLegacy;
    const KcvMethod other = algorithm == 'A' ? KcvMethod::kLegacy : KcvMethod::kCmac;
    const Bytes a = RandomBytes(16), b = RandomBytes(16);
    const Bytes kcv_a = ReferenceKcv(algorithm, a, usual, 3);
    const Bytes other_b = ReferenceKcv(algorithm, b, other, 3);
    // b has no check value, so success here depends on a's value being read by the usual method.
    const KeyComponent usual_only[] = {{a, kcv_a, std::nullopt}, {b, {}, std::nullopt}};
    const CombinedKey combined = CombineKeyComponents(algorithm, usual_only);
    ASSERT_TRUE(combined.status.ok());
    EXPECT_EQ(usual, combined.check_value_method);
    EXPECT_EQ(
        Hex(ReferenceKcv(algorithm, test::reference::Xor(a, b), usual, algorithm == 'A' ? 5 : 3)),
        Hex(combined.check_value, combined.check_value_length));
    // The other method's value is refused unless that method is named.
    const KeyComponent unnamed[] = {{a, kcv_a, std::nullopt}, {b, other_b, std::nullopt}};
    // b's value is correct for the other method, so the refusal comes from the method assumed, not
    // from a damaged value.
    EXPECT_EQ(KeyBlockError::kComponentCheckValueMismatch,
              CombineKeyComponents(algorithm, unnamed).status.error);
    // A method named on b applies to b alone: a names none and is still checked by the usual one.
    const KeyComponent named[] = {{a, kcv_a, std::nullopt}, {b, other_b, other}};
    EXPECT_TRUE(CombineKeyComponents(algorithm, named).status.ok());
  }
}

TEST(KeyComponents, Refusals) {
  const Bytes a = RandomBytes(16), b = RandomBytes(16), c = RandomBytes(16);
  // 20 bytes is no AES key size. Two components of that length agree with each other, so the
  // refusal concerns the key length and not a mismatch between components.
  const Bytes short_one = RandomBytes(8), odd = RandomBytes(20);
  Bytes bad_kcv = ref::LegacyKcv('T', c, 3);
  // Flipping one bit makes the value differ from the right one for certain, whatever c turned out
  // to be: a first byte of 12 becomes 92.
  bad_kcv[0] ^= 0x80;
  // A right value for b lets the check get past the second component, so index 2 shows that the
  // third one was the one refused.
  const Bytes kcv_b = ref::LegacyKcv('T', b, 3);
  struct Case {
    const char* name;
    char algorithm;
    std::vector<KeyComponent> components;
    KeyBlockError error;
    // The expected status position: the zero-based place of the refused component, but the number
    // of components given (0 or 1) when there are too few, and 0 when the algorithm or the shared
    // length is refused.
    std::size_t index;
  };
  const std::vector<Case> cases = {
      {"no component", 'T', {}, KeyBlockError::kTooFewComponents, 0},
      {"one component", 'T', {{a, {}, std::nullopt}}, KeyBlockError::kTooFewComponents, 1},
      {"lengths differ",
       'T',
       {{a, {}, std::nullopt}, {b, {}, std::nullopt}, {short_one, {}, std::nullopt}},
       KeyBlockError::kComponentLengthMismatch,
       2},
      {"a length of no AES key",
       'A',
       {{odd, {}, std::nullopt}, {odd, {}, std::nullopt}},
       KeyBlockError::kBadKeyLength,
       0},
      {"DES of 16 bytes",
       'D',
       {{a, {}, std::nullopt}, {b, {}, std::nullopt}},
       KeyBlockError::kBadKeyLength,
       0},
      {"RSA has no check value",
       'R',
       {{a, {}, std::nullopt}, {b, {}, std::nullopt}},
       KeyBlockError::kBadAlgorithm,
       0},
      {"third check value wrong",
       'T',
       {{a, {}, std::nullopt}, {b, kcv_b, std::nullopt}, {c, bad_kcv, std::nullopt}},
       KeyBlockError::kComponentCheckValueMismatch,
       2},
      {"check value of one byte",
       'T',
       {{a, Bytes(kcv_b.begin(), kcv_b.begin() + 1), std::nullopt}, {b, {}, std::nullopt}},
       KeyBlockError::kComponentCheckValueMismatch,
       0},
      {"check value longer than the block",
       'T',
       {{a, {}, std::nullopt}, {b, ref::LegacyKcv('A', b, 9), std::nullopt}},
       KeyBlockError::kComponentCheckValueMismatch,
       1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // No method is passed, so T components are checked by the legacy method, the one bad_kcv and
    // kcv_b were made with.
    const CombinedKey combined = CombineKeyComponents(t.algorithm, t.components);
    EXPECT_EQ(t.error, combined.status.error) << KeyBlockErrorName(combined.status.error);
    EXPECT_EQ(t.index, combined.status.position);
    // A refusal must leave no partial XOR behind, even when it comes at the third component after
    // the first two were accepted.
    EXPECT_TRUE(combined.key.empty());
    EXPECT_EQ(0u, combined.check_value_length);
  }
}

}  // namespace
}  // namespace decryptdll
