// ISO/IEC 9797-1 MAC algorithms 1 and 3 over every key handle: the
// published ISO/IEC 9797-1 examples and the ANSI X9.24-1 DUKPT retail MACs,
// a reference built on OpenSSL (the padding written out, CBC by EVP, then
// the output transformation by EVP ECB) on random keys and messages with
// each padding method, and the constant-time verifications.
#include "ciphers/iso9797_mac.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "ciphers/key_handle_cases.h"
#include "ciphers/tdes_key.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::KeyHandleCase;
using test::RandomBytes;

const Iso9797Padding kPaddings[] = {Iso9797Padding::kMethod1, Iso9797Padding::kMethod2,
                                    Iso9797Padding::kMethod3};

// The message padded as ISO/IEC 9797-1 pads it, for an |n|-byte block.
Bytes Padded(const Bytes& message, Iso9797Padding padding, std::size_t n) {
  // Built independently of the library, so that the reference MACs do not share its padding code.
  // The result is a whole number of blocks and is never empty.
  Bytes out;
  // Method 3 puts a block in front that holds the message length in bits, big-endian and
  // right-aligned. A 13-byte message gives 104, so the block ends in 0x68. The loop writes eight
  // bytes, which needs n to be at least 8; in a 16-byte block the first eight stay zero.
  if (padding == Iso9797Padding::kMethod3) {
    out.assign(n, 0);
    const uint64_t bits = 8 * static_cast<uint64_t>(message.size());
    for (int i = 0; i < 8; ++i) out[n - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  out.insert(out.end(), message.begin(), message.end());
  // The 0x80 byte is added even when the message already ends on a block boundary, so 8 bytes
  // under an 8-byte block grow to 16.
  if (padding == Iso9797Padding::kMethod2) out.push_back(0x80);
  // An empty message would otherwise gain no data block under methods 1 and 3, as the zero filling
  // below adds nothing at a boundary. It gets one block of zeros, giving n bytes for method 1 and
  // 2n for method 3.
  if (message.empty() && padding != Iso9797Padding::kMethod2) out.resize(out.size() + n, 0);
  while (out.size() % n != 0) out.push_back(0);
  return out;
}

// H_q: the last block of OpenSSL's CBC encryption of the padded message
// under a zero IV.
Bytes OpensslCbcMac(const KeyHandleCase& c, const Bytes& key, const Bytes& message,
                    Iso9797Padding padding) {
  const std::size_t n = c.block_size();
  const Bytes cbc =
      test::OpensslCrypt(c, "CBC", key, Bytes(n, 0), Padded(message, padding, n), true);
  // A shorter ciphertext has no last block to cut out. The empty result then fails the comparison
  // with the library's MAC.
  if (cbc.size() < n) return {};
  return test::Slice(cbc, cbc.size() - n, n);
}

// Output transformation 3 on OpenSSL's ECB: E_key(D_key_prime(H_q)).
Bytes OpensslMac3(const KeyHandleCase& c, const Bytes& key, const Bytes& key_prime,
                  const Bytes& message, Iso9797Padding padding) {
  // H_q is already the complete algorithm 1 MAC under the first key, so only the two single-block
  // ECB steps remain: decrypt under key_prime, then encrypt under key again.
  const Bytes h = OpensslCbcMac(c, key, message, padding);
  const Bytes middle = test::OpensslCrypt(c, "ECB", key_prime, {}, h, false);
  return test::OpensslCrypt(c, "ECB", key, {}, middle, true);
}

// The number in the vector file is used directly as the enumerator's value, so the two numberings
// must stay the same.
Iso9797Padding PaddingOf(const test::TestVector& v) {
  return static_cast<Iso9797Padding>(v.Int("Padding"));
}

// The published MAC algorithm 1 and 3 examples (DES); algorithm 3 through
// both the handles and RetailMac, in the published length and, where G is
// listed, in full.
TEST(Iso9797MacTest, PublishedExamples) {
  // Counts the records actually run, so that a file with missing or renamed records fails at the
  // end instead of passing with nothing tested.
  int checked = 0;
  for (const auto& v : test::LoadTestVectors("ciphers/iso9797_mac.txt")) {
    // The same file also holds the DUKPT records, which DukptRetailMacs reads; the prefix keeps
    // them out of this loop.
    if (!v.Has("Algorithm") || v.Get("Algorithm").rfind("ISO9797-1-", 0) != 0) continue;
    SCOPED_TRACE(v.Where());
    const Bytes key_bytes = v.Bytes("Key");
    const Bytes message = v.Bytes("Message");
    const Iso9797Padding padding = PaddingOf(v);
    const Bytes expected = v.Bytes("Mac");
    ASSERT_EQ(static_cast<std::size_t>(v.Int("MacLength")), expected.size());
    // The size of the output buffer is what selects the MAC length, so it is taken from the
    // expected value.
    Bytes mac(expected.size(), 0xA5);
    if (v.Get("Algorithm") == "ISO9797-1-MAC1-DES") {
      TdesKey key;
      ASSERT_TRUE(key.SetKey(key_bytes));
      ASSERT_TRUE(Iso9797Mac1(key, padding, message, mac));
      EXPECT_EQ(Hex(expected), Hex(mac));
      EXPECT_TRUE(Iso9797Mac1Verify(key, padding, message, expected));
    } else {
      ASSERT_EQ("ISO9797-1-MAC3-DES", v.Get("Algorithm"));
      TdesKey k, k_prime;
      // The first eight bytes are K and the next eight K'. RetailMac below gets the same 16 bytes
      // undivided and must reach the same MAC.
      ASSERT_TRUE(k.SetKey(test::Slice(key_bytes, 0, 8)));
      ASSERT_TRUE(k_prime.SetKey(test::Slice(key_bytes, 8, 8)));
      ASSERT_TRUE(Iso9797Mac3(k, k_prime, padding, message, mac));
      EXPECT_EQ(Hex(expected), Hex(mac));
      EXPECT_TRUE(Iso9797Mac3Verify(k, k_prime, padding, message, expected));
      Bytes retail(expected.size());
      ASSERT_TRUE(RetailMac(key_bytes, padding, message, retail));
      EXPECT_EQ(Hex(expected), Hex(retail));
      EXPECT_TRUE(RetailMacVerify(key_bytes, padding, message, expected));
      // G is the MAC before truncation, so asking for eight bytes must return all of it.
      if (v.Has("G")) {
        Bytes g(8);
        ASSERT_TRUE(RetailMac(key_bytes, padding, message, g));
        EXPECT_EQ(Hex(v.Bytes("G")), Hex(g));
      }
      // A value listed under this name is expected not to verify, so the record tests a refusal
      // here.
      if (v.Has("ReportedPublishedG")) {
        EXPECT_FALSE(RetailMacVerify(key_bytes, padding, message, v.Bytes("ReportedPublishedG")));
      }
    }
    ++checked;
  }
  EXPECT_EQ(12, checked);
}

// ANSI X9.24-1 A.4: the X9.19 retail MACs of the DUKPT examples, under the
// request and response MAC variants of each transaction key.
TEST(Iso9797MacTest, DukptRetailMacs) {
  const auto vectors = test::LoadTestVectors("ciphers/iso9797_mac.txt");
  // The message is stored once, in the record that carries the initial key, and the transaction
  // records share it. It is therefore looked up in a pass of its own before any MAC is computed.
  Bytes message;
  for (const auto& v : vectors) {
    if (v.Has("InitialKey")) message = v.Bytes("Message");
  }
  // Seventeen bytes are not a multiple of the 8-byte block, so method 1 pads them to 24. The check
  // also catches a message that was not found.
  ASSERT_EQ(17u, message.size());
  // Each mask changes the same byte in both key halves: bytes 6 and 14 for requests, bytes 4 and
  // 12 for responses. XOR with the transaction key gives the MAC key.
  const Bytes request_mask = test::FromHex("000000000000FF00000000000000FF00");
  const Bytes response_mask = test::FromHex("00000000FF00000000000000FF000000");
  int checked = 0;
  for (const auto& v : vectors) {
    if (!v.Has("Algorithm") || v.Get("Algorithm") != "X9.19-DUKPT") continue;
    SCOPED_TRACE(v.Where());
    const Bytes transaction_key = v.Bytes("TransactionKey");
    for (const auto& [mask, name] :
         {std::pair{request_mask, "RequestMac"}, std::pair{response_mask, "ResponseMac"}}) {
      const Bytes key = test::reference::Xor(transaction_key, mask);
      Bytes mac(4);
      ASSERT_TRUE(RetailMac(key, Iso9797Padding::kMethod1, message, mac));
      EXPECT_EQ(Hex(v.Bytes(name)), Hex(mac)) << name;
      EXPECT_TRUE(RetailMacVerify(key, Iso9797Padding::kMethod1, message, v.Bytes(name)));
    }
    ++checked;
  }
  // A lower bound, unlike the exact count above: further transaction records may be added to the
  // file, but fewer than 30 fail.
  EXPECT_LE(30, checked);
}

using Iso9797OpensslTest = test::KeyHandleTest;

// Message lengths from none to past three blocks and a long one, each
// padding method, the full-length MAC of both algorithms against the
// OpenSSL reference.
TEST_P(Iso9797OpensslTest, MatchesOpensslOnRandomMessages) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  std::vector<std::size_t> lengths;
  // For an 8-byte block this runs 0 to 25 bytes, and for a 16-byte block 0 to 49: the empty
  // message, exact multiples and every remainder.
  for (std::size_t length = 0; length <= 3 * n + 1; ++length) lengths.push_back(length);
  lengths.push_back(517);
  for (Iso9797Padding padding : kPaddings) {
    for (std::size_t length : lengths) {
      SCOPED_TRACE("padding " + std::to_string(static_cast<int>(padding)) + ", " +
                   std::to_string(length) + " bytes");
      const Bytes key_bytes = RandomBytes(c.key_size);
      const Bytes prime_bytes = RandomBytes(c.key_size);
      const Bytes message = RandomBytes(length);
      const Bytes expected1 = OpensslCbcMac(c, key_bytes, message, padding);
      const Bytes expected3 = OpensslMac3(c, key_bytes, prime_bytes, message, padding);
      // The lambda is generic because the handle type depends on the case. A failed ASSERT inside
      // it leaves only the lambda, and the loops go on with the next length.
      test::WithKeyHandlePair(c, key_bytes, prime_bytes,
                              [&](const auto& key, const auto& key_prime) {
                                Bytes mac(n, 0xA5);
                                ASSERT_TRUE(Iso9797Mac1(key, padding, message, mac));
                                EXPECT_EQ(Hex(expected1), Hex(mac));
                                ASSERT_TRUE(Iso9797Mac3(key, key_prime, padding, message, mac));
                                EXPECT_EQ(Hex(expected3), Hex(mac));
                              });
    }
  }
}

// Truncation keeps the leftmost 4 to block-size bytes; verification accepts
// exactly those and fails for any changed bit or another length.
TEST_P(Iso9797OpensslTest, TruncatesAndVerifies) {
  const KeyHandleCase& c = GetParam();
  const std::size_t n = c.block_size();
  const Bytes key_bytes = RandomBytes(c.key_size);
  const Bytes prime_bytes = RandomBytes(c.key_size);
  // The message ends inside a block, 19 bytes for n = 8 and 43 for n = 16, so each padding method
  // has bytes to add.
  const Bytes message = RandomBytes(3 * n - 5);
  for (Iso9797Padding padding : kPaddings) {
    SCOPED_TRACE(static_cast<int>(padding));
    const Bytes full1 = OpensslCbcMac(c, key_bytes, message, padding);
    const Bytes full3 = OpensslMac3(c, key_bytes, prime_bytes, message, padding);
    test::WithKeyHandlePair(c, key_bytes, prime_bytes, [&](const auto& key, const auto& key_prime) {
      // Both algorithms must return a prefix of the full reference MAC at each permitted length,
      // so a MAC cut from the right-hand end would fail.
      for (std::size_t length = kIso9797MinimumMacLength; length <= n; ++length) {
        SCOPED_TRACE(length);
        Bytes mac(length);
        ASSERT_TRUE(Iso9797Mac1(key, padding, message, mac));
        EXPECT_EQ(Hex(test::Slice(full1, 0, length)), Hex(mac));
        EXPECT_TRUE(Iso9797Mac1Verify(key, padding, message, mac));
        ASSERT_TRUE(Iso9797Mac3(key, key_prime, padding, message, mac));
        EXPECT_EQ(Hex(test::Slice(full3, 0, length)), Hex(mac));
        EXPECT_TRUE(Iso9797Mac3Verify(key, key_prime, padding, message, mac));
        // Every single-bit change is tried, 64 of them for an 8-byte MAC, so a comparison that
        // passed over any byte or bit would be caught.
        for (std::size_t bit = 0; bit < 8 * length; ++bit) {
          Bytes changed1 = test::Slice(full1, 0, length);
          Bytes changed3 = test::Slice(full3, 0, length);
          changed1[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
          changed3[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
          ASSERT_FALSE(Iso9797Mac1Verify(key, padding, message, changed1)) << "bit " << bit;
          ASSERT_FALSE(Iso9797Mac3Verify(key, key_prime, padding, message, changed3))
              << "bit " << bit;
        }
      }
      // Empty, one byte below the minimum and one byte above the block size: the nearest lengths
      // outside the permitted range, and none at all.
      for (std::size_t length : {std::size_t{0}, kIso9797MinimumMacLength - 1, n + 1}) {
        SCOPED_TRACE("refused length " + std::to_string(length));
        Bytes mac(length, 0x5C);
        EXPECT_FALSE(Iso9797Mac1(key, padding, message, mac));
        EXPECT_FALSE(Iso9797Mac3(key, key_prime, padding, message, mac));
        // A refused call must leave the caller's buffer as it was.
        EXPECT_EQ(Hex(Bytes(length, 0x5C)), Hex(mac));
        // Resizing keeps the correct leading bytes, and n + 1 only appends a zero. For algorithm 1
        // the refusal therefore rests on the length and not on a wrong byte.
        Bytes longer = full1;
        longer.resize(length, 0);
        EXPECT_FALSE(Iso9797Mac1Verify(key, padding, message, longer));
        EXPECT_FALSE(Iso9797Mac3Verify(key, key_prime, padding, message, longer));
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, Iso9797OpensslTest,
                         ::testing::ValuesIn(test::AllKeyHandleCases()), test::CaseName);

// The padding methods differ where they must: method 1 leaves a whole
// block alone and so cannot tell a message from one with trailing zeros,
// which methods 2 and 3 do.
TEST(Iso9797MacTest, PaddingMethodsSeparateTrailingZeros) {
  TdesKey key;
  ASSERT_TRUE(key.SetKey(RandomBytes(16)));
  // Method 1 fills these 13 bytes with three zeros, which is exactly with_zeros, so the MACs
  // agree. Method 2 adds 0x80 after byte 13 in one case and after byte 16 in the other, and method
  // 3 starts with a length of 104 against 128 bits.
  const Bytes message = RandomBytes(13);
  Bytes with_zeros = message;
  with_zeros.resize(16, 0);
  for (Iso9797Padding padding : kPaddings) {
    SCOPED_TRACE(static_cast<int>(padding));
    Bytes a(8), b(8);
    ASSERT_TRUE(Iso9797Mac1(key, padding, message, a));
    ASSERT_TRUE(Iso9797Mac1(key, padding, with_zeros, b));
    if (padding == Iso9797Padding::kMethod1) {
      EXPECT_EQ(Hex(a), Hex(b));
    } else {
      EXPECT_NE(Hex(a), Hex(b));
    }
  }
}

TEST(Iso9797MacTest, RefusesUnkeyedHandlesBadPaddingAndBadRetailKeys) {
  TdesKey keyed;
  ASSERT_TRUE(keyed.SetKey(RandomBytes(8)));
  const TdesKey unkeyed;
  const Bytes message = RandomBytes(20);
  // Four bytes is a permitted length, so each refusal below must come from the key or the padding.
  // All the calls share this buffer, and one check after them shows that none wrote to it.
  Bytes mac(4, 0x5C);
  EXPECT_FALSE(Iso9797Mac1(unkeyed, Iso9797Padding::kMethod1, message, mac));
  // The unkeyed handle is tried in each position, as algorithm 3 needs both keys.
  EXPECT_FALSE(Iso9797Mac3(keyed, unkeyed, Iso9797Padding::kMethod1, message, mac));
  EXPECT_FALSE(Iso9797Mac3(unkeyed, keyed, Iso9797Padding::kMethod1, message, mac));
  for (int method : {0, 4}) {
    EXPECT_FALSE(Iso9797Mac1(keyed, static_cast<Iso9797Padding>(method), message, mac));
    EXPECT_FALSE(Iso9797Mac3(keyed, keyed, static_cast<Iso9797Padding>(method), message, mac));
  }
  // RetailMac takes K and K' as exactly 16 bytes. Even 24, a valid Triple-DES key length, is
  // refused.
  for (std::size_t size : {8u, 15u, 17u, 24u}) {
    EXPECT_FALSE(RetailMac(RandomBytes(size), Iso9797Padding::kMethod1, message, mac));
  }
  EXPECT_EQ(Hex(Bytes(4, 0x5C)), Hex(mac));
  // Verification has no separate error result: a key it cannot use gives false, just as a wrong
  // MAC does.
  EXPECT_FALSE(Iso9797Mac1Verify(unkeyed, Iso9797Padding::kMethod1, message, mac));
  EXPECT_FALSE(RetailMacVerify(RandomBytes(24), Iso9797Padding::kMethod1, message, mac));
}

}  // namespace
}  // namespace decryptdll
