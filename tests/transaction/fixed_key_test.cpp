// FIX_DecryptDLL and MKSKDecryptTDES: fixed-key and master/session-key
// decryption against OpenSSL and the ANSI X9.24-1 A.4 PIN block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;
using test::Slice;
namespace ref = test::reference;

const Bytes kZeroIv(16, 0);

TEST(FixDecryptDLL, TripleDesDecryptsWholeBlocksAndZeroesTheRest) {
  struct Case {
    uint32_t length;
    uint32_t whole;
  };
  const Case cases[] = {{8, 8}, {20, 16}, {7, 0}, {1024, 1024}, {1023, 1016}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes key = RandomBytes(16);
    Bytes data = RandomBytes(c.length + 8);
    const Bytes original = data;
    ASSERT_EQ(FIX_DecryptDLL(1, key.data(), data.data(), c.length), 1);
    if (c.whole > 0) {
      EXPECT_EQ(Hex(Slice(data, 0, c.whole)),
                Hex(ref::TdesCbc(key, kZeroIv, Slice(original, 0, c.whole), false)));
    }
    EXPECT_EQ(Hex(Slice(data, c.whole, c.length - c.whole)), Hex(Bytes(c.length - c.whole, 0)));
    EXPECT_EQ(Hex(Slice(data, c.length, 8)), Hex(Slice(original, c.length, 8)));
  }
}

TEST(FixDecryptDLL, EveryOtherKeyTypeIsAes128) {
  for (int32_t key_type : {0, 2, 3, -1, 1000}) {
    for (uint32_t length : {16u, 32u, 1024u}) {
      SCOPED_TRACE(testing::Message() << "type " << key_type << " length " << length);
      const Bytes key = RandomBytes(16);
      Bytes data = RandomBytes(length);
      const Bytes original = data;
      ASSERT_EQ(FIX_DecryptDLL(key_type, key.data(), data.data(), length), 1);
      EXPECT_EQ(Hex(data), Hex(ref::AesCbc(key, kZeroIv, original, false)));
    }
  }
}

TEST(FixDecryptDLL, AesWithAPartialBlockReturnsZeros) {
  const Bytes key = RandomBytes(16);
  Bytes data = RandomBytes(28);
  const Bytes original = data;
  ASSERT_EQ(FIX_DecryptDLL(2, key.data(), data.data(), 20), 1);
  EXPECT_EQ(Hex(Slice(data, 0, 20)), Hex(Bytes(20, 0)));
  EXPECT_EQ(Hex(Slice(data, 20, 8)), Hex(Slice(original, 20, 8)));
}

TEST(FixDecryptDLL, RefusesMoreThan1024BytesUntouched) {
  for (int32_t key_type : {1, 2}) {
    for (uint32_t length : {1025u, 1032u, 4096u}) {
      const Bytes key = RandomBytes(16);
      Bytes data = RandomBytes(length);
      const Bytes original = data;
      EXPECT_EQ(FIX_DecryptDLL(key_type, key.data(), data.data(), length), 0);
      EXPECT_EQ(Hex(data), Hex(original)) << key_type << " " << length;
    }
  }
}

TEST(MkskDecryptTdes, KnownAnswers) {
  for (const test::TestVector& v : test::LoadTestVectors("transaction/mksk_pin_blocks.txt")) {
    test::MessageRecorder recorder;
    std::string account = v.Get("Account");
    Bytes block = v.Bytes("PinBlock");
    Bytes out(8, 0xEE);
    ASSERT_EQ(MKSKDecryptTDES(v.Get("KeyText").c_str(), account.data(), 0x12345678, block.data(),
                              out.data()),
              1)
        << v.Where();
    EXPECT_EQ(account, v.Get("AccountAfter")) << v.Where();
    EXPECT_EQ(Hex(block), v.Get("Decrypted")) << v.Where();
    EXPECT_EQ(Hex(out), v.Get("Out")) << v.Where();
    EXPECT_TRUE(recorder.messages().empty()) << v.Where();
  }
}

TEST(MkskDecryptTdes, RecoversFormat0PinFieldsUnderRandomKeys) {
  // PIN field 0 L PPPP... F, account field 0000 + 12 digits; block encrypted
  // by OpenSSL under K1 K2 K1.
  for (int trial = 0; trial < 8; ++trial) {
    const Bytes key = RandomBytes(16);
    const Bytes pin_field = FromHex("06" + std::to_string(100000 + trial * 7919) + "FFFFFFFF");
    std::string account = "XYZW" + std::to_string(100000000000LL + trial * 123456789LL);
    const Bytes account_field = FromHex("0000" + account.substr(4));
    Bytes block(8);
    for (int i = 0; i < 8; ++i) block[i] = pin_field[i] ^ account_field[i];
    Bytes encrypted = ref::TdesEcb(key, block);
    Bytes out(8, 0);
    ASSERT_EQ(MKSKDecryptTDES(Hex(key).c_str(), account.data(), 0, encrypted.data(), out.data()),
              1);
    EXPECT_EQ(Hex(out), Hex(pin_field));
    EXPECT_EQ(Hex(encrypted), Hex(block));
    EXPECT_EQ(account.substr(0, 4), "0000");
  }
}

TEST(MkskDecryptTdes, LengthErrors) {
  const std::string key_text = "042666B49184CF5C68DE9628D0397B36";
  struct Case {
    const char* name;
    std::string key;
    std::string account;
    std::string account_after;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"key of 30 digits", key_text.substr(0, 30), "9999401234567890", "9999401234567890",
       "Key Length Error !"},
      {"empty key", "", "9999401234567890", "9999401234567890", "Key Length Error !"},
      {"account of 12 characters", key_text, "999940123456", "000040123456",
       "Account Length Error !"},
      {"account of 15 characters", key_text, "999940123456789", "000040123456789",
       "Account Length Error !"},
      {"account of 4 characters", key_text, "9999", "0000", "Account Length Error !"},
      {"account of 3 characters", key_text, "999", "999", "Account Length Error !"},
      {"empty account", key_text, "", "", "Account Length Error !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MessageRecorder recorder;
    std::string account = c.account;
    Bytes block = FromHex("1B9C1845EB993A7A");
    Bytes out(8, 0xEE);
    EXPECT_EQ(MKSKDecryptTDES(c.key.c_str(), account.data(), 0, block.data(), out.data()), 0);
    EXPECT_EQ(account, c.account_after);
    EXPECT_EQ(Hex(block), "1B9C1845EB993A7A");
    EXPECT_EQ(Hex(out), "EEEEEEEEEEEEEEEE");
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, c.message);
    EXPECT_EQ(recorder.messages()[0].caption, "DecryptDLL");
    EXPECT_EQ(recorder.messages()[0].type, 0u);
  }
}

}  // namespace
}  // namespace decryptdll
