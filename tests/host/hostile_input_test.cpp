// Bad input from the host, export by export: wrong selectors, zero counters,
// short, long and non-hex texts, counts beyond the text, negative lengths and
// the null pointers the header allows. Every output buffer has exactly its
// documented size (AddressSanitizer catches any overrun) and starts as a
// canary, so a refusal that writes anything is seen.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

const std::vector<uint8_t> kBdk = FromHex(kTestBdk);
const std::vector<uint8_t> kKsn10 = FromHex(kTestKsn);
const std::vector<uint8_t> kKsnZero10 = FromHex("FFFF9876543210E00000");
const std::vector<uint8_t> kKsn12 = FromHex("123456789012345600000001");

// A KSN buffer of exactly its size.
Buffer Bytes(const std::vector<uint8_t>& value) {
  Buffer b(value.size());
  std::memcpy(b.data(), value.data(), value.size());
  return b;
}

// ---------------------------------------------------------------------------
// DUKPT data and PIN-key exports.

TEST(HostileInput, TextBdkExportsRefuseCipherTypesAndZeroCounters) {
  struct Case {
    const char* name;
    int32_t cipher_type;
    const std::vector<uint8_t>* ksn;
    uint8_t result;
  };
  const Case cases[] = {
      {"type 0", 0, &kKsn10, 2},
      {"type 3", 3, &kKsn10, 2},
      {"type -1", -1, &kKsn10, 2},
      {"type INT_MIN", INT_MIN, &kKsn10, 2},
      {"zero counter TDES", 1, &kKsnZero10, 0},
      {"zero counter AES", 2, &kKsnZero10, 0},
  };
  Text bdk(kTestBdk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer ksn = Bytes(*c.ksn), iv(16), data(48);
    EXPECT_EQ(DecryptDLL(c.cipher_type, bdk.c_str(), ksn.data(), 32, data.data(), iv.data()),
              c.result);
    EXPECT_TRUE(data.Untouched());
    EXPECT_EQ(EncryptDLL(c.cipher_type, bdk.c_str(), ksn.data(), 32, data.data(), iv.data()),
              c.result);
    EXPECT_TRUE(data.Untouched());
  }
}

TEST(HostileInput, TextBdkExportsKeepToTheirBuffers) {
  // Odd, empty, non-hex and over-long BDK texts, and non-positive lengths: no
  // byte outside the padded length is written, nothing for a length <= 0.
  const char* texts[] = {"", "0", "0123456789ABCDEFFEDCBA987654321",
                         "ZZ\x80\xff  --::0123456789ABCDEF0123456789",
                         "0123456789ABCDEFFEDCBA98765432100123456789ABCDEFFEDCBA9876543210"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    Text bdk(t);
    for (int32_t length : {0, -1, -8, INT_MIN}) {
      for (int32_t type : {1, 2}) {
        Buffer ksn = Bytes(kKsn10), iv(type == 1 ? 8 : 16), data(16);
        EXPECT_NE(DecryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), iv.data()), 2);
        EXPECT_TRUE(data.Untouched()) << "decrypt length " << length;
        // AES encryption of no data still writes the 16-byte trailer block
        // (padded length 0 plus 16), so its buffer is exactly 16 bytes.
        EXPECT_NE(EncryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), iv.data()), 2);
        if (type == 1) {
          EXPECT_TRUE(data.Untouched()) << "encrypt length " << length;
        }
      }
    }
    // Lengths off the block: the buffer holds the padded length (AES
    // encryption: plus the trailer block) and nothing beyond it is touched.
    for (int32_t length : {1, 7, 9, 17}) {
      Buffer ksn = Bytes(kKsn10), iv8(8), iv16(16);
      Buffer tdes((length + 7) / 8 * 8), aes((length + 15) / 16 * 16 + 16);
      EXPECT_EQ(DecryptDLL(1, bdk.c_str(), ksn.data(), length, tdes.data(), iv8.data()), 1);
      EXPECT_EQ(EncryptDLL(1, bdk.c_str(), ksn.data(), length, tdes.data(), iv8.data()), 1);
      EXPECT_EQ(DecryptDLL(2, bdk.c_str(), ksn.data(), length, aes.data(), iv16.data()), 1);
      EXPECT_EQ(EncryptDLL(2, bdk.c_str(), ksn.data(), length, aes.data(), iv16.data()), 1);
    }
  }
}

TEST(HostileInput, TextBdkExportsWithoutBlocksReadNoBuffer) {
  // A length of 0 or less is no block: the data and the IV may be null, and
  // neither cipher reads or writes them (the Triple-DES steps once copied
  // the IV before looking at the block count).
  Text bdk(kTestBdk);
  for (int32_t length : {0, -1}) {
    for (int32_t type : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "cipher " << type << " length " << length);
      Buffer ksn = Bytes(kKsn10);
      EXPECT_EQ(DecryptDLL(type, bdk.c_str(), ksn.data(), length, nullptr, nullptr), 1);
      EXPECT_EQ(EncryptDLL(type, bdk.c_str(), ksn.data(), length, nullptr, nullptr), 1);
      // A real buffer with a null IV, and a null buffer with a real IV.
      Buffer data(16), iv(16);
      EXPECT_EQ(DecryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), nullptr), 1);
      EXPECT_EQ(DecryptDLL(type, bdk.c_str(), ksn.data(), length, nullptr, iv.data()), 1);
      EXPECT_EQ(EncryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), nullptr), 1);
      EXPECT_EQ(EncryptDLL(type, bdk.c_str(), ksn.data(), length, nullptr, iv.data()), 1);
      EXPECT_TRUE(data.Untouched());
      EXPECT_TRUE(iv.Untouched());
    }
  }
}

TEST(HostileInput, AesEncryptionOfNoDataWritesTheTrailerBlockAlone) {
  // EncryptDLL with AES and a length of 0 or less writes one block: the
  // length trailer, which deciphers to 0x10 and zeros (16 being the length
  // modulo 16 of a whole padded length).
  Text bdk(kTestBdk);
  for (int32_t length : {0, -1}) {
    Buffer ksn = Bytes(kKsn10), iv(16), data(16);
    ASSERT_EQ(EncryptDLL(2, bdk.c_str(), ksn.data(), length, data.data(), iv.data()), 1);
    EXPECT_FALSE(data.Untouched());
    ASSERT_EQ(DecryptDLL(2, bdk.c_str(), ksn.data(), 16, data.data(), iv.data()), 1);
    std::vector<uint8_t> trailer(16, 0);
    trailer[0] = 0x10;
    EXPECT_EQ(std::vector<uint8_t>(data.data(), data.data() + 16), trailer) << length;
  }
}

using RawDukptCall = uint8_t(DECRYPTDLL_CALL*)(int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                                               uint32_t);

TEST(HostileInput, RawBdkDecryptionRefusals) {
  struct Export {
    const char* name;
    RawDukptCall call;
  };
  const Export exports[] = {{"Data_DecryptDLL", &Data_DecryptDLL},
                            {"PIN_DecryptDLL", &PIN_DecryptDLL}};
  struct Case {
    const char* name;
    int32_t mode;
    const std::vector<uint8_t>* ksn;
    uint32_t length;
    uint8_t result;
  };
  const Case cases[] = {
      {"mode 0", 0, &kKsn12, 16, 0},
      {"mode 5", 5, &kKsn12, 16, 0},
      {"mode -1", -1, &kKsn12, 16, 0},
      {"mode INT_MAX", INT_MAX, &kKsn12, 16, 0},
      {"zero length mode 1", 1, &kKsn10, 0, 0},
      {"zero length mode 3", 3, &kKsn12, 0, 0},
      {"zero counter mode 1", 1, &kKsnZero10, 16, 0},
      {"zero counter mode 2", 2, &kKsnZero10, 16, 0},
      {"TDES below one block", 1, &kKsn10, 7, 1},
      {"AES below one block", 2, &kKsn10, 8, 1},
      {"AES DUKPT, TDES below one block", 4, &kKsn12, 5, 1},
      {"AES DUKPT, AES off the block", 3, &kKsn12, 20, 1},
  };
  for (const Export& e : exports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      Buffer ksn = Bytes(*c.ksn), bdk = Bytes(kBdk), data(c.length == 0 ? 16 : c.length);
      EXPECT_EQ(e.call(c.mode, ksn.data(), bdk.data(), data.data(), c.length), c.result);
      EXPECT_TRUE(data.Untouched());
    }
  }
}

TEST(HostileInput, RawBdkEncryptionRefusalsAndPaddedSizes) {
  struct Export {
    const char* name;
    RawDukptCall call;
  };
  const Export exports[] = {{"Data_EncryptDLL", &Data_EncryptDLL},
                            {"PIN_EncryptDLL", &PIN_EncryptDLL}};
  for (const Export& e : exports) {
    SCOPED_TRACE(e.name);
    for (int32_t mode : {1, 2, 7, -1}) {
      Buffer ksn = Bytes(kKsn10), zero = Bytes(kKsnZero10), bdk = Bytes(kBdk), data(32);
      EXPECT_EQ(e.call(mode, ksn.data(), bdk.data(), data.data(), 0), 0);
      EXPECT_TRUE(data.Untouched());
      EXPECT_EQ(e.call(mode, zero.data(), bdk.data(), data.data(), 16), 0);
      EXPECT_TRUE(data.Untouched());
    }
    // Triple-DES below one block: nothing to encrypt.
    {
      Buffer ksn = Bytes(kKsn10), bdk = Bytes(kBdk), data(7);
      EXPECT_EQ(e.call(1, ksn.data(), bdk.data(), data.data(), 7), 1);
      EXPECT_TRUE(data.Untouched());
    }
    // Padded AES writes exactly n rounded up to 16, plus 16.
    for (uint32_t length : {1u, 15u, 16u, 17u, 33u}) {
      Buffer ksn = Bytes(kKsn10), bdk = Bytes(kBdk), data((length + 15) / 16 * 16 + 16);
      EXPECT_EQ(e.call(2, ksn.data(), bdk.data(), data.data(), length), 1);
      EXPECT_FALSE(data.Untouched());
    }
  }
}

TEST(HostileInput, CatchCurrentKeyZeroCounterLeavesKey) {
  Buffer zero = Bytes(kKsnZero10), bdk = Bytes(kBdk), key(16);
  EXPECT_EQ(CatchCurrentKey(0, zero.data(), bdk.data(), key.data()), 0);
  EXPECT_TRUE(key.Untouched());
  Buffer ksn = Bytes(kKsn10);
  EXPECT_EQ(CatchCurrentKey(0xFFFFFFFFu, ksn.data(), bdk.data(), key.data()), 1);
  EXPECT_EQ(ToHex(key.bytes()), "448D3F076D8304036A55A3D7E0055A78");
}

TEST(HostileInput, FormatXPinKeyModes) {
  for (int32_t method : {0, 1, -1, INT_MAX}) {
    for (int32_t mode : {0, 1, 2, 5, -3, INT_MIN}) {
      SCOPED_TRACE("method " + std::to_string(method) + " mode " + std::to_string(mode));
      Buffer ksn = Bytes(kKsn12), bdk = Bytes(kBdk), data(16);
      EXPECT_EQ(PIN_DecryptDLL_FormatX(method, mode, ksn.data(), bdk.data(), data.data(), 16), 1);
      EXPECT_TRUE(data.Untouched());
    }
    for (int32_t mode : {3, 4}) {
      Buffer ksn = Bytes(kKsn12), bdk = Bytes(kBdk), data(16);
      EXPECT_EQ(PIN_DecryptDLL_FormatX(method, mode, ksn.data(), bdk.data(), data.data(), 0), 0);
      EXPECT_TRUE(data.Untouched());
      Buffer small(5);
      EXPECT_EQ(PIN_DecryptDLL_FormatX(method, mode, ksn.data(), bdk.data(), small.data(), 5), 1);
      EXPECT_TRUE(small.Untouched());
    }
  }
}

TEST(HostileInput, FixedKeyDecryptionLimit) {
  Buffer key = Bytes(kBdk);
  for (uint32_t length : {1025u, 4096u, 0x80000000u, 0xFFFFFFFFu}) {
    for (int32_t type : {1, 2}) {
      Buffer data(16);
      EXPECT_EQ(FIX_DecryptDLL(type, key.data(), data.data(), length), 0) << length;
      EXPECT_TRUE(data.Untouched());
    }
  }
  for (int32_t type : {1, 2, 0, -1}) {
    Buffer empty(1);
    EXPECT_EQ(FIX_DecryptDLL(type, key.data(), empty.data(), 0), 1);
    EXPECT_TRUE(empty.Untouched());
    Buffer full(1024);
    EXPECT_EQ(FIX_DecryptDLL(type, key.data(), full.data(), 1024), 1);
  }
}

TEST(HostileInput, MasterSessionKeyRefusals) {
  MessageLog log;
  const std::string key32 = kTestBdk;
  struct Case {
    const char* name;
    std::string key;
    std::string account;
    const char* message;
    const char* account_after;  // null: unchanged
  };
  const Case cases[] = {
      {"empty key", "", "0000401234567890", "Key Length Error !", nullptr},
      {"31-digit key", key32.substr(0, 31), "0000401234567890", "Key Length Error !", nullptr},
      {"empty account", key32, "", "Account Length Error !", nullptr},
      {"3-character account", key32, "123", "Account Length Error !", nullptr},
      {"12-character account", key32, "123456789012", "Account Length Error !", "000056789012"},
      {"15-character account", key32, "123456789012345", "Account Length Error !",
       "000056789012345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    Text key(c.key), account(c.account);
    Buffer block(8), out(8);
    EXPECT_EQ(MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data()), 0);
    EXPECT_TRUE(block.Untouched());
    EXPECT_TRUE(out.Untouched());
    EXPECT_STREQ(account.c_str(), c.account_after == nullptr ? c.account.c_str() : c.account_after);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, c.message);
  }
  // Non-hex key and account texts decode leniently and stay in the buffers.
  log.Clear();
  Text key("ZZZZ\x80\x81\xfe\xff  ::--GGGGzzzz0123456789abcdefXYZ"),
      account("ZZZZ\xff\xfe::--..,,;;");
  Buffer block(8), out(8);
  EXPECT_EQ(MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data()), 1);
  EXPECT_EQ(log.messages().size(), 0u);
}

// ---------------------------------------------------------------------------
// PIN blocks.

struct PinTexts {
  std::string ksn, text3, pan, text7;
  int32_t ksn_count, count3, pan_count, count7;
};

constexpr int32_t kAll = -1000;  // placeholder: use the text's own length

int32_t CountOf(int32_t count, const std::string& text) {
  return count == kAll ? static_cast<int32_t>(text.size()) : count;
}

TEST(HostileInput, Format4PinBlockRefusals) {
  MessageLog log;
  const std::string ksn20 = kTestKsn, ksn24 = "FFFF9876543210E000000001", bdk = kTestBdk;
  const std::string block16 = "1B9C1845EB993A7A", block32 = "00112233445566778899AABBCCDDEEFF";
  const std::string pan = "4012345678909";
  struct Case {
    const char* name;
    PinTexts t;
  };
  const Case cases[] = {
      {"text3 31 digits", {ksn20, bdk.substr(0, 31), pan, block16, kAll, kAll, kAll, kAll}},
      {"text3 33 digits", {ksn20, bdk + "0", pan, block16, kAll, kAll, kAll, kAll}},
      {"text3 empty", {ksn20, "", pan, block16, kAll, kAll, kAll, kAll}},
      {"count3 negative", {ksn20, bdk, pan, block16, kAll, -1, kAll, kAll}},
      {"count3 INT_MIN", {ksn20, bdk, pan, block16, kAll, INT_MIN, kAll, kAll}},
      {"KSN 22 digits", {ksn20 + "00", bdk, pan, block16, kAll, kAll, kAll, kAll}},
      {"KSN 19 digits", {ksn20.substr(0, 19), bdk, pan, block16, kAll, kAll, kAll, kAll}},
      {"KSN count cuts to 19", {ksn20, bdk, pan, block16, 19, kAll, kAll, kAll}},
      {"KSN count negative", {ksn20, bdk, pan, block16, -5, kAll, kAll, kAll}},
      {"KSN empty", {"", bdk, pan, block16, kAll, kAll, kAll, kAll}},
      {"KSN 24, text7 20", {ksn24, bdk, pan, "1B9C1845EB993A7A0000", kAll, kAll, kAll, kAll}},
      {"KSN 24, text7 empty", {ksn24, bdk, pan, "", kAll, kAll, kAll, kAll}},
      {"KSN 24, count7 negative", {ksn24, block32, pan, bdk, kAll, kAll, kAll, -1}},
      {"PAN with a letter", {ksn20, bdk, "40123456789A9", block16, kAll, kAll, kAll, kAll}},
      {"PAN with a space", {ksn20, bdk, "4012 345678909", block16, kAll, kAll, kAll, kAll}},
      {"PAN with a high byte", {ksn20, bdk, "401234567890\xb9", block16, kAll, kAll, kAll, kAll}},
      {"PAN of 20 digits", {ksn20, bdk, "40123456789012345678", block16, kAll, kAll, kAll, kAll}},
      {"case A PAN of 20 digits",
       {ksn24, block32, "40123456789012345678", bdk, kAll, kAll, kAll, kAll}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text ksn(c.t.ksn), t3(c.t.text3), p(c.t.pan), t7(c.t.text7);
    Buffer pin(16);
    uint32_t pin_length = 0xDEADBEEF;
    EXPECT_EQ(Format4_PIN_Block_Decipherment(
                  ksn.c_str(), CountOf(c.t.ksn_count, c.t.ksn), t3.c_str(),
                  CountOf(c.t.count3, c.t.text3), p.c_str(), CountOf(c.t.pan_count, c.t.pan),
                  t7.c_str(), CountOf(c.t.count7, c.t.text7), pin.chars(), &pin_length),
              0);
    EXPECT_TRUE(pin.Untouched());
    EXPECT_EQ(pin_length, 0xDEADBEEFu);
  }
}

TEST(HostileInput, Format4PinBlockCountsBeyondTheText) {
  // Counts larger than the texts use the whole texts (heap blocks of exactly
  // the text's size: reading past the NUL is an overrun).
  Text ksn(kTestKsn), bdk(kTestBdk), pan("4012345678909"), block("1B9C1845EB993A7A");
  for (int32_t extra : {1, 100, INT_MAX}) {
    Buffer pin(16);
    uint32_t pin_length = 0;
    const auto over = [extra](const Text& t) {
      return extra == INT_MAX ? INT_MAX : t.length() + extra;
    };
    ASSERT_EQ(Format4_PIN_Block_Decipherment(ksn.c_str(), over(ksn), bdk.c_str(), over(bdk),
                                             pan.c_str(), over(pan), block.c_str(), over(block),
                                             pin.chars(), &pin_length),
              1);
    EXPECT_STREQ(pin.chars(), "1234");
    EXPECT_EQ(pin_length, 4u);
  }
}

using FormatXCall = int32_t(DECRYPTDLL_CALL*)(int32_t, int32_t, const char*, int32_t, const char*,
                                              int32_t, const char*, int32_t, const char*, int32_t,
                                              char*, uint32_t*);

TEST(HostileInput, FormatXAndAesPinBlockRefusals) {
  struct Export {
    const char* name;
    FormatXCall call;
    std::size_t out_size;
  };
  const Export exports[] = {{"FormatX", &FormatX_PIN_Block_Decipherment, 16},
                            {"AES_DUPKT", &AES_DUPKT_PIN_Block_Decipher, 33}};
  const std::string ksn20 = kTestKsn, ksn24 = "FFFF9876543210E000000001", bdk = kTestBdk;
  const std::string block16 = "1B9C1845EB993A7A", block32 = "00112233445566778899AABBCCDDEEFF";
  const std::string pan = "401234567890";
  struct Case {
    const char* name;
    int32_t type;
    PinTexts t;  // ksn, bdk (text3), pan, block (text7)
    int only;    // 0 both exports, 1 FormatX only, 2 AES_DUPKT only
  };
  const Case cases[] = {
      {"type 0", 0, {ksn24, bdk, pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"type 3", 3, {ksn24, bdk, pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"type -1", -1, {ksn24, bdk, pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"type 1 for AES_DUPKT", 1, {ksn20, bdk, pan, block16, kAll, kAll, kAll, kAll}, 2},
      {"BDK 31", 2, {ksn24, bdk.substr(0, 31), pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"BDK count 31", 2, {ksn24, bdk, pan, block32, kAll, 31, kAll, kAll}, 0},
      {"BDK count negative", 2, {ksn24, bdk, pan, block32, kAll, -1, kAll, kAll}, 0},
      {"type 2 block 31", 2, {ksn24, bdk, pan, block32.substr(0, 31), kAll, kAll, kAll, kAll}, 0},
      {"type 2 block count 0", 2, {ksn24, bdk, pan, block32, kAll, kAll, kAll, 0}, 0},
      {"type 2 KSN 23", 2, {ksn24.substr(0, 23), bdk, pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"type 2 KSN count 20", 2, {ksn24, bdk, pan, block32, 20, kAll, kAll, kAll}, 0},
      {"type 2 KSN empty", 2, {"", bdk, pan, block32, kAll, kAll, kAll, kAll}, 0},
      {"type 2 PAN letter", 2, {ksn24, bdk, "40123456789F", block32, kAll, kAll, kAll, kAll}, 0},
      {"type 2 PAN 20 digits",
       2,
       {ksn24, bdk, "40123456789012345678", block32, kAll, kAll, kAll, kAll},
       0},
      {"type 1 KSN 19", 1, {ksn20.substr(0, 19), bdk, pan, block16, kAll, kAll, kAll, kAll}, 1},
      {"type 1 KSN empty", 1, {"", bdk, pan, block16, kAll, kAll, kAll, kAll}, 1},
      {"type 1 block 15", 1, {ksn20, bdk, pan, block16.substr(0, 15), kAll, kAll, kAll, kAll}, 1},
      {"type 1 block count negative", 1, {ksn20, bdk, pan, block16, kAll, kAll, kAll, -16}, 1},
      {"type 1 PAN with a minus",
       1,
       {ksn20, bdk, "-40123456789", block16, kAll, kAll, kAll, kAll},
       1},
  };
  for (const Export& e : exports) {
    for (const Case& c : cases) {
      if ((c.only == 1 && e.out_size == 33) || (c.only == 2 && e.out_size == 16)) continue;
      SCOPED_TRACE(std::string(e.name) + ": " + c.name);
      Text ksn(c.t.ksn), bdk_t(c.t.text3), p(c.t.pan), block(c.t.text7);
      Buffer out(e.out_size);
      uint32_t out_length = 0xDEADBEEF;
      EXPECT_EQ(e.call(1, c.type, ksn.c_str(), CountOf(c.t.ksn_count, c.t.ksn), bdk_t.c_str(),
                       CountOf(c.t.count3, c.t.text3), p.c_str(), CountOf(c.t.pan_count, c.t.pan),
                       block.c_str(), CountOf(c.t.count7, c.t.text7), out.chars(), &out_length),
                0);
      EXPECT_TRUE(out.Untouched());
      EXPECT_EQ(out_length, 0xDEADBEEFu);
    }
  }
}

TEST(HostileInput, FormatXTypeOneReadsNoMoreThanItsTexts) {
  // Type 1 decodes the KSN from the start of its text "whatever the count":
  // with a 20-digit text in an exact heap block and a count of 0 or INT_MAX
  // nothing beyond the text may be read.
  Text ksn(kTestKsn), bdk(kTestBdk), pan("401234567890"), block("1B9C1845EB993A7A");
  for (int32_t ksn_count : {0, 20, INT_MAX, -1}) {
    Buffer out(16);
    uint32_t out_length = 0;
    ASSERT_EQ(
        FormatX_PIN_Block_Decipherment(0, 1, ksn.c_str(), ksn_count, bdk.c_str(), 32, pan.c_str(),
                                       INT_MAX, block.c_str(), INT_MAX, out.chars(), &out_length),
        1);
    EXPECT_STREQ(out.chars(), "1234");
    EXPECT_EQ(out_length, 4u);
  }
}

// ---------------------------------------------------------------------------
// MAC.

TEST(HostileInput, MacRefusals) {
  const std::string ksn20 = kTestKsn, bdk = kTestBdk, msg = "0011223344";
  const std::string too_long(8066, 'A');  // 4,033 bytes
  std::string non_hex_bdk = bdk;
  non_hex_bdk[0] = 'G';
  struct Case {
    const char* name;
    PinTexts t;  // ksn, bdk, message (pan slot unused -> text7)
  };
  const Case cases[] = {
      {"empty message", {ksn20, bdk, "", "", kAll, kAll, kAll, kAll}},
      {"spaces only", {ksn20, bdk, "", "   ", kAll, kAll, kAll, kAll}},
      {"odd message", {ksn20, bdk, "", "00112", kAll, kAll, kAll, kAll}},
      {"colons", {ksn20, bdk, "", "00:11:22", kAll, kAll, kAll, kAll}},
      {"hyphens", {ksn20, bdk, "", "00-11", kAll, kAll, kAll, kAll}},
      {"high byte", {ksn20, bdk, "", "00\xff\xfe", kAll, kAll, kAll, kAll}},
      {"message count negative", {ksn20, bdk, "", msg, kAll, kAll, kAll, -2}},
      {"message count 0", {ksn20, bdk, "", msg, kAll, kAll, kAll, 0}},
      {"message of 4,033 bytes", {ksn20, bdk, "", too_long, kAll, kAll, kAll, kAll}},
      {"BDK 30", {ksn20, bdk.substr(0, 30), "", msg, kAll, kAll, kAll, kAll}},
      {"BDK 34", {ksn20, bdk + "00", "", msg, kAll, kAll, kAll, kAll}},
      {"BDK non-hex", {ksn20, non_hex_bdk, "", msg, kAll, kAll, kAll, kAll}},
      {"BDK count negative", {ksn20, bdk, "", msg, kAll, INT_MIN, kAll, kAll}},
      {"KSN 22", {ksn20 + "00", bdk, "", msg, kAll, kAll, kAll, kAll}},
      {"KSN 23", {"FFFF9876543210E00000000", bdk, "", msg, kAll, kAll, kAll, kAll}},
      {"KSN count 18", {ksn20, bdk, "", msg, 18, kAll, kAll, kAll}},
      {"KSN non-hex", {"FFFF9876543210E0000Z", bdk, "", msg, kAll, kAll, kAll, kAll}},
      {"KSN zero counter", {"FFFF9876543210E00000", bdk, "", msg, kAll, kAll, kAll, kAll}},
      {"KSN zero counter with spaces",
       {"FFFF9876543210E 00000 ", bdk, "", msg, kAll, kAll, kAll, kAll}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text ksn(c.t.ksn), bdk_t(c.t.text3), message(c.t.text7);
    Buffer mac(32);
    uint32_t mac_length = 0xDEADBEEF;
    EXPECT_EQ(MacDataAlgrithm(ksn.c_str(), CountOf(c.t.ksn_count, c.t.ksn), bdk_t.c_str(),
                              CountOf(c.t.count3, c.t.text3), message.c_str(),
                              CountOf(c.t.count7, c.t.text7), mac.data(), &mac_length),
              0);
    EXPECT_TRUE(mac.Untouched());
    EXPECT_EQ(mac_length, 0xDEADBEEFu);
  }
  // At the limit (4,032 bytes) and with counts beyond the texts it works.
  Text ksn(ksn20), bdk_t(bdk), largest(std::string(8064, 'a'));
  Buffer mac(32);
  uint32_t mac_length = 0;
  EXPECT_EQ(MacDataAlgrithm(ksn.c_str(), INT_MAX, bdk_t.c_str(), 1000, largest.c_str(), INT_MAX,
                            mac.data(), &mac_length),
            1);
  EXPECT_EQ(mac_length, 32u);
  EXPECT_EQ(mac.bytes(), OpenSslHmacSha256(FromHex("042666B4918430A368DE9628D03984C9"),
                                           std::vector<uint8_t>(4032, 0xAA)));
}

// ---------------------------------------------------------------------------
// Activation.

TEST(HostileInput, ActivationRefusals) {
  MessageLog log;
  Text bdk(kTestBdk), short_bdk(std::string(kTestBdk).substr(0, 31)), empty("");
  Buffer request(26);
  std::memcpy(request.data(), kKsn10.data(), 10);
  for (int32_t type : {0, 3, -1, INT_MIN}) {
    log.Clear();
    EXPECT_EQ(ActAuth(request.data(), bdk.c_str(), type), 3);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, "ENCRYPTED TYPE ERROR !");
  }
  log.Clear();
  for (const Text* t : {&short_bdk, &empty}) {
    EXPECT_EQ(ActAuth(request.data(), t->c_str(), 1), 0);
  }
  Buffer zero_request(26);
  std::memcpy(zero_request.data(), kKsnZero10.data(), 10);
  EXPECT_EQ(ActAuth(zero_request.data(), bdk.c_str(), 2), 0);
  EXPECT_EQ(log.messages().size(), 0u);

  // A challenge that does not match keeps the KSN; the answers then work,
  // each into its own exactly sized buffer.
  EXPECT_EQ(ActAuth(request.data(), bdk.c_str(), 1), 5);
  for (const Text* t : {&short_bdk, &empty}) {
    Buffer answer(22), tdes(14), aes(22);
    EXPECT_EQ(ActRply(t->c_str(), 1, answer.data()), 0);
    EXPECT_TRUE(answer.Untouched());
    EXPECT_EQ(DEACTRPLY(t->c_str(), 2, tdes.data(), aes.data()), 0);
    EXPECT_TRUE(tdes.Untouched());
    EXPECT_TRUE(aes.Untouched());
  }
  for (int32_t type : {1, 2, 0, -7}) {
    Buffer answer(22), tdes(14), aes(22);
    EXPECT_EQ(ActRply(bdk.c_str(), type, answer.data()), 1);
    EXPECT_EQ(answer[0], 0x02);
    EXPECT_EQ(DEACTRPLY(bdk.c_str(), type, tdes.data(), aes.data()), 1);
    EXPECT_EQ(type == 1 ? aes.Untouched() : tdes.Untouched(), true);
  }
}

// ---------------------------------------------------------------------------
// Key injection.

TEST(HostileInput, InitialKeyLoadRefusals) {
  struct Case {
    const char* name;
    std::string ksn, bdk;
  };
  const std::string ksn16 = "FFFF9876543210E0", bdk32 = kTestBdk;
  const Case cases[] = {{"KSN 15", ksn16.substr(0, 15), bdk32},
                        {"KSN empty", "", bdk32},
                        {"BDK 31", ksn16, bdk32.substr(0, 31)},
                        {"BDK empty", ksn16, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text ksn(c.ksn), bdk(c.bdk);
    Buffer status(15), ksn_packet(35), key_packet(59);
    EXPECT_EQ(
        LoadDukptKey(ksn.c_str(), bdk.c_str(), status.data(), ksn_packet.data(), key_packet.data()),
        0);
    EXPECT_TRUE(status.Untouched());
    EXPECT_TRUE(ksn_packet.Untouched());
    EXPECT_TRUE(key_packet.Untouched());
  }
  const std::string key32 = kTestBdk;
  struct MasterCase {
    const char* name;
    int32_t prefix;
    std::string key;
  };
  const MasterCase master[] = {{"prefix -1", -1, key32},
                               {"prefix 65536", 65536, key32},
                               {"prefix INT_MIN", INT_MIN, key32},
                               {"prefix INT_MAX", INT_MAX, key32},
                               {"key 27", 0x0102, key32.substr(0, 27)},
                               {"key empty", 0, ""}};
  for (const MasterCase& c : master) {
    SCOPED_TRACE(c.name);
    Text key(c.key);
    Buffer status(15), key_packet(59);
    EXPECT_EQ(LoadMasterKeyVask(c.prefix, key.c_str(), status.data(), key_packet.data()), 0);
    EXPECT_TRUE(status.Untouched());
    EXPECT_TRUE(key_packet.Untouched());
  }
  // Long and non-hex texts at the limits fill exactly their packets.
  Text long_ksn("ZZZZ\xff\xfe 9876543210E0FFFFFFFFFFFFFFFF"), long_key(std::string(80, 'g'));
  Buffer status(15), ksn_packet(35), key_packet(59);
  EXPECT_EQ(LoadDukptKey(long_ksn.c_str(), long_key.c_str(), status.data(), ksn_packet.data(),
                         key_packet.data()),
            1);
  Buffer status2(15), key_packet2(59);
  for (int32_t prefix : {0, 65535}) {
    EXPECT_EQ(LoadMasterKeyVask(prefix, long_key.c_str(), status2.data(), key_packet2.data()), 1);
  }
}

TEST(HostileInput, KeyLoadCommandsStayInTheirPackets) {
  // The commands have no refusals; with any selector and any reply bytes they
  // write exactly their packet length.
  Buffer transport = Bytes(kBdk), reply(30, 0xFF), key_reply(22, 0x00), check_reply(14, 0x5A);
  using Cmd1 = uint8_t(DECRYPTDLL_CALL*)(const uint8_t*, uint8_t*, int32_t*);
  for (Cmd1 cmd :
       {&LoadDukptCMD1, &LoadMasterCMD1, &LoadBDKCMD1, &LoadAdminDukptCMD1, &StopMastorKey}) {
    Buffer packet(16);
    int32_t length = 0;
    EXPECT_EQ(cmd(transport.data(), packet.data(), &length), 1);
    EXPECT_EQ(length, 16);
  }
  for (int32_t single : {0, 1, -1}) {
    const std::size_t key_size = single != 0 ? 8 : 16;
    Buffer ksn(8, 0x11), key(key_size, 0x22), packet(single != 0 ? 48 : 64);
    int32_t length = 0;
    EXPECT_EQ(LoadDukptCMD2(transport.data(), single, ksn.data(), key.data(), reply.data(),
                            packet.data(), &length),
              1);
    EXPECT_EQ(length, static_cast<int32_t>(packet.size()));
    for (int32_t slot : {0, -1, 0x10000, INT_MAX, INT_MIN}) {
      Buffer master_packet(single != 0 ? 32 : 48);
      EXPECT_EQ(LoadMasterCMD2(transport.data(), single, slot, key.data(), reply.data(),
                               master_packet.data(), &length),
                1);
      EXPECT_EQ(length, static_cast<int32_t>(master_packet.size()));
    }
  }
  Buffer key16(16, 0x33), ksn8(8, 0x44), bdk_packet(48), admin_packet(64);
  int32_t length = 0;
  EXPECT_EQ(LoadBDKCMD2(transport.data(), key16.data(), reply.data(), bdk_packet.data(), &length),
            1);
  EXPECT_EQ(length, 48);
  EXPECT_EQ(LoadAdminDukptCMD2(transport.data(), ksn8.data(), key16.data(), reply.data(),
                               admin_packet.data(), &length),
            1);
  EXPECT_EQ(length, 64);
  using Cmd3 = uint8_t(DECRYPTDLL_CALL*)(const uint8_t*, const uint8_t*);
  for (Cmd3 cmd : {&LoadDukptCMD3, &LoadMasterCMD3, &LoadBDKCMD3, &LoadAdminDukptCMD3}) {
    const uint8_t result = cmd(key_reply.data(), check_reply.data());
    EXPECT_TRUE(result == 0 || result == 1);
  }
}

TEST(HostileInput, InjectReadsAndWritesOnlyItsSizes) {
  struct Case {
    int32_t mode, single;
    std::size_t key_in;
  };
  const Case cases[] = {{0, 0, 16}, {0, 1, 16}, {1, 1, 8},   {1, 0, 16},      {2, 1, 16},
                        {2, 0, 16}, {3, 0, 16}, {-1, 7, 16}, {INT_MAX, 0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " single " + std::to_string(c.single));
    Buffer key_in(c.key_in, 0x5C), ksn = Bytes(kKsn10), key_out(16), ksn_out(10);
    EXPECT_EQ(
        inject(c.mode, c.single, 0, key_in.data(), ksn.data(), key_out.data(), ksn_out.data()), 1);
    if (c.mode == 1 || c.mode == 2) {
      EXPECT_TRUE(ksn_out.Untouched());
      EXPECT_EQ(ToHex(ksn.bytes()), kTestKsn);
    } else {
      EXPECT_EQ(ksn.bytes(), ksn_out.bytes());
      EXPECT_EQ(ToHex(ksn.bytes()), "FFFF9876543210E00000");
    }
  }
}

// ---------------------------------------------------------------------------
// Codecs and library-backed ciphers.

TEST(HostileInput, Base64Exports) {
  // The header sizes the text buffer as 4 * ceil(n / 3) + 1 bytes, never
  // fewer than the four bytes the export clears first.
  const std::vector<uint8_t> input = {0x61, 0x62, 0x63, 0x64, 0x65};
  for (int32_t n : {1, 2, 3, 4, 5}) {
    Buffer out(4 * ((static_cast<std::size_t>(n) + 2) / 3) + 1);
    EXPECT_EQ(EncodeTo64FromBits(out.chars(), input.data(), n), 1);
    EXPECT_EQ(std::strlen(out.chars()), out.size() - 1);
  }
  {
    // Non-positive lengths leave four zero bytes: the cleared bytes, the
    // first of them the text's NUL.
    for (int32_t n : {0, -5}) {
      Buffer out(4);
      EXPECT_EQ(EncodeTo64FromBits(out.chars(), input.data(), n), 1);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0) << n;
    }
  }
  struct Case {
    const char* text;
    int32_t max_out;
    std::size_t room;
    uint8_t result;
  };
  const Case cases[] = {
      {"", 0, 1, 0xFF},
      {"YWJ", 0, 3, 0xFF},
      {"YWJjZGVm", 4, 4, 0xFF},
      {"YWJjZGVm", 6, 6, 6},
      {"YWJjZGVm", -1, 6, 0xFF},
      {"YWJjZGVm", INT_MIN, 6, 0xFF},
      {"\xff\xfe\xfd\xfc", 0, 3, 0xFF},
      {"Y\x80JjZGVm", 0, 6, 0xFF},
      {"=YWJ", 0, 3, 0xFF},
      {"\r", 0, 1, 0},
      {"+ YWJj", 3, 3, 3},
      {"YQ==YWJjYWJjYWJj", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text text(c.text);
    Buffer out(c.room);
    EXPECT_EQ(DecodeFrom64ToBits(out.data(), text.c_str(), c.max_out), c.result);
  }
}

TEST(HostileInput, TripleDesEcbRefusals) {
  Buffer key(24, 0x01), in(16, 0x22);
  struct Case {
    const char* name;
    int32_t direction;
    bool null_key, null_in;
    int32_t in_len, out_len;
  };
  const Case cases[] = {
      {"null key", 0, true, false, 16, 16},
      {"null input", 1, false, true, 16, 16},
      {"decrypt input off the block", 1, false, false, 15, 8},
      {"output off the block", 0, false, false, 8, 12},
      {"encrypt input beyond output", 0, false, false, 16, 8},
      {"decrypt output beyond input", 1, false, false, 8, 16},
      {"negative input", 0, false, false, -8, 8},
      {"negative output", 0, false, false, 8, -8},
      {"INT_MIN output", 1, false, false, 16, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer out(16);
    EXPECT_EQ(EncDec_TDESECB(c.direction, c.null_key ? nullptr : key.data(),
                             c.null_in ? nullptr : in.data(), c.in_len, out.data(), c.out_len),
              0);
    EXPECT_TRUE(out.Untouched());
  }
  // Encryption reads only |in_len| bytes: five input bytes, eight out.
  Buffer five(5, 0x33), out(8);
  EXPECT_EQ(EncDec_TDESECB(0, key.data(), five.data(), 5, out.data(), 8), 1);
  std::vector<uint8_t> padded(8, 0);
  std::memset(padded.data(), 0x33, 5);
  EXPECT_EQ(out.bytes(), OpenSslCipher("DES-EDE3-ECB", true, key.bytes(), {}, padded));
}

TEST(HostileInput, AesDecryptRefusals) {
  Buffer in(32, 0x10), key(16, 0x20);
  {
    Buffer out(32);
    EXPECT_EQ(AES_Decrypt(in.data(), out.data(), nullptr, 32), 0);
    EXPECT_TRUE(out.Untouched());
  }
  for (int32_t length : {0, -1, -16, INT_MIN}) {
    Buffer out(16);
    AES_Decrypt(in.data(), out.data(), key.data(), length);
    EXPECT_TRUE(out.Untouched()) << length;
  }
  for (int32_t length : {1, 15, 17, 31}) {
    Buffer exact_in(static_cast<std::size_t>(length), 0x10), out(static_cast<std::size_t>(length));
    EXPECT_EQ(AES_Decrypt(exact_in.data(), out.data(), key.data(), length), 1);
  }
}

TEST(HostileInput, ApplinkAndHandler) {
  void** first = OPENSSL_Applink();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(OPENSSL_Applink(), first);
  // Without a handler a message is answered OK and the call goes on.
  DecryptDLL_SetMessageHandler(nullptr, nullptr);
  Text key("short"), account("0000401234567890");
  Buffer block(8), out(8);
  EXPECT_EQ(MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data()), 0);
  DecryptDLL_SetMessageHandler(nullptr, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data()), 0);
  DecryptDLL_SetMessageHandler(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// White list.

TEST(HostileInput, WhiteListRefusals) {
  MessageLog log;
  std::string big;
  for (int i = 0; i < 171; ++i) big += "454757454757";  // 1,026 bytes decoded
  std::string many;  // 100 records: fits the clear area, not the DER area
  for (int i = 0; i < 100; ++i) {
    char record[13];
    std::snprintf(record, sizeof(record), "%06d%06d", 100000 + i, 200000 + i);
    many += record;
  }
  struct Case {
    const char* name;
    std::string text;
    int32_t count;
  };
  const Case cases[] = {
      {"11 digits", "45475745475", kAll},    {"13 digits", "4547574547570", kAll},
      {"hex letters", "45475745475A", kAll}, {"high bytes", "4547574547\xff\xfe", kAll},
      {"colons", "45:47:57:45:47:57", kAll}, {"count cuts a record", "454757454757", 11},
      {"more than 1,024 bytes", big, kAll},  {"DER over 1,024 bytes", many, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text text(c.text);
    Buffer out(1024);
    uint32_t out_length = 0xDEADBEEF;
    EXPECT_EQ(PackWhiteListASN_1(text.c_str(), CountOf(c.count, c.text), out.data(), &out_length),
              0);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(out_length, 0xDEADBEEFu);
  }
  // Counts beyond the text and negative counts do not read past it.
  Text one("454757454757");
  for (int32_t count : {INT_MAX, 13, -1, INT_MIN}) {
    Buffer out(1024);
    uint32_t out_length = 0;
    const int32_t result = PackWhiteListASN_1(one.c_str(), count, out.data(), &out_length);
    if (result == 1) {
      EXPECT_LE(out_length, 1024u);
      EXPECT_EQ(out[0], 0x30);
    } else {
      EXPECT_TRUE(out.Untouched());
    }
  }
}

}  // namespace
}  // namespace host_test
