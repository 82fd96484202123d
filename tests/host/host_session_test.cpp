// One realistic host call sequence through the shared library: initial-key
// load packets, DUKPT data encryption and decryption, a format 0 PIN block, a
// DUKPT MAC and a packed white list, each checked against ANSI X9.24-1 values
// or an OpenSSL computation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

// X9.24-1:2009 A.4, KSN FFFF9876543210E00001.
constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
constexpr const char* kDataKeyCounter1 = "448D3F076D8304036A55A3D7E0055A78";
constexpr const char* kMacKeyCounter1 = "042666B4918430A368DE9628D03984C9";

// Checks the text frame of an initial-key load packet and returns its inner
// message, Base64-decoded by OpenSSL.
std::vector<uint8_t> InnerMessage(const Buffer& packet) {
  const std::vector<uint8_t>& p = packet.bytes();
  EXPECT_EQ(p[0], 0x02);
  EXPECT_EQ(p[1], 'F');
  EXPECT_EQ(p[2], 'F');
  const std::size_t n = p.size();
  EXPECT_EQ(p[n - 4], 0x0D);
  EXPECT_EQ(p[n - 3], 0x0A);
  EXPECT_EQ(p[n - 2], 0x03);
  uint8_t lrc = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) lrc ^= p[i];
  EXPECT_EQ(p[n - 1], lrc);
  return OpenSslBase64Decode(std::string(p.begin() + 3, p.end() - 4));
}

TEST(HostSession, InjectionThenTransactionThenMacAndWhiteList) {
  MessageLog log;

  // 1. Initial-key load of the X9.24-1 test BDK under its KSN.
  Buffer status(15), ksn_packet(35), key_packet(59);
  Text ksn_text("FFFF9876543210E0"), bdk_text(kTestBdk);
  ASSERT_EQ(LoadDukptKey(ksn_text.c_str(), bdk_text.c_str(), status.data(), ksn_packet.data(),
                         key_packet.data()),
            1);
  EXPECT_EQ(status.bytes(), FromHex("0246462F784D424175383D0D0A036D"));
  const std::vector<uint8_t> ksn_inner = InnerMessage(ksn_packet);
  ASSERT_EQ(ksn_inner.size(), 21u);
  EXPECT_EQ(ToHex(ksn_inner.data(), 4), "FF0A1132");
  EXPECT_EQ(std::string(ksn_inner.begin() + 4, ksn_inner.begin() + 20), "FFFF9876543210E0");
  const std::vector<uint8_t> key_inner = InnerMessage(key_packet);
  ASSERT_EQ(key_inner.size(), 37u);
  EXPECT_EQ(ToHex(key_inner.data(), 4), "FF0A2133");
  EXPECT_EQ(std::string(key_inner.begin() + 4, key_inner.begin() + 36), kIpek);
  uint8_t inner_xor = 0;
  for (std::size_t i = 0; i < 36; ++i) inner_xor ^= key_inner[i];
  EXPECT_EQ(key_inner[36], inner_xor);
  EXPECT_EQ(log.messages().size(), 0u);  // the key loads show nothing

  // 2. Transaction data, Triple-DES: EncryptDLL equals two-key Triple-DES CBC
  // under the X9.24-1 data key, and DecryptDLL restores the clear data.
  const std::vector<uint8_t> ksn = FromHex(kTestKsn);
  const std::vector<uint8_t> clear = FromHex("4A6F686E20446F653B34313131313131313131313131313131");
  const std::vector<uint8_t> iv8 = FromHex("0102030405060708");
  const std::vector<uint8_t> data_key = FromHex(kDataKeyCounter1);
  {
    std::vector<uint8_t> data(clear.begin(), clear.begin() + 24);
    ASSERT_EQ(EncryptDLL(1, kTestBdk, ksn.data(), 24, data.data(), iv8.data()), 1);
    EXPECT_EQ(ToHex(data),
              ToHex(OpenSslCipher("DES-EDE-CBC", true, data_key, iv8,
                                  std::vector<uint8_t>(clear.begin(), clear.begin() + 24))));
    ASSERT_EQ(DecryptDLL(1, kTestBdk, ksn.data(), 24, data.data(), iv8.data()), 1);
    EXPECT_EQ(data, std::vector<uint8_t>(clear.begin(), clear.begin() + 24));
  }

  // 3. AES-128: 20 bytes become 32 padded bytes plus a trailer block whose
  // first byte is 0x10; OpenSSL decrypts all 48.
  {
    const std::vector<uint8_t> iv16 = FromHex("000102030405060708090A0B0C0D0E0F");
    std::vector<uint8_t> data(48, 0);
    std::memcpy(data.data(), clear.data(), 20);
    ASSERT_EQ(EncryptDLL(2, kTestBdk, ksn.data(), 20, data.data(), iv16.data()), 1);
    const std::vector<uint8_t> plain = OpenSslCipher("AES-128-CBC", false, data_key, iv16, data);
    EXPECT_EQ(ToHex(plain.data(), 20), ToHex(clear.data(), 20));
    EXPECT_EQ(plain[32], 0x10);
    ASSERT_EQ(DecryptDLL(2, kTestBdk, ksn.data(), 20, data.data(), iv16.data()), 1);
    EXPECT_EQ(ToHex(data.data(), 20), ToHex(clear.data(), 20));
  }

  // 4. The X9.24-1 format 0 PIN block of PIN 1234 (case C of the format 4
  // export: 20-digit KSN, BDK as third text).
  {
    Text ksn_t(kTestKsn), bdk_t(kTestBdk), pan("4012345678909"), block("1B9C1845EB993A7A");
    Buffer pin(16);
    uint32_t pin_length = 99;
    ASSERT_EQ(Format4_PIN_Block_Decipherment(
                  ksn_t.c_str(), ksn_t.length(), bdk_t.c_str(), bdk_t.length(), pan.c_str(),
                  pan.length(), block.c_str(), block.length(), pin.chars(), &pin_length),
              1);
    EXPECT_EQ(pin_length, 4u);
    EXPECT_STREQ(pin.chars(), "1234");
  }

  // 5. HMAC-SHA-256 under the X9.24-1 MAC key, spaces in the message ignored.
  {
    Text ksn_t(kTestKsn), bdk_t(kTestBdk), message("31 32 33 34 35 36 37 38 39 30 AB cd EF");
    Buffer mac(32);
    uint32_t mac_length = 0;
    ASSERT_EQ(MacDataAlgrithm(ksn_t.c_str(), ksn_t.length(), bdk_t.c_str(), bdk_t.length(),
                              message.c_str(), message.length(), mac.data(), &mac_length),
              1);
    EXPECT_EQ(mac_length, 32u);
    EXPECT_EQ(mac.bytes(),
              OpenSslHmacSha256(FromHex(kMacKeyCounter1), FromHex("31323334353637383930ABCDEF")));
  }

  // 6. One white-list record, DER built by hand: Binblob { 1, SET OF {
  // Bininfo { "", 454757, 454757 } } }.
  {
    Text list("45 47 57 45 47 57");
    Buffer der(1024);
    uint32_t der_length = 0;
    log.Clear();
    ASSERT_EQ(PackWhiteListASN_1(list.c_str(), list.length(), der.data(), &der_length), 1);
    const std::string expected = "3013020101310E300C0C00020306F065020306F065";
    ASSERT_EQ(der_length, expected.size() / 2);
    EXPECT_EQ(ToHex(der.data(), der_length), expected);
    ASSERT_EQ(log.messages().size(), 1u);  // the packed list is shown to the operator
    std::string shown;
    for (char c : log.messages()[0].text) {
      if (c != ' ') shown.push_back(c);
    }
    EXPECT_NE(shown.find(expected), std::string::npos) << log.messages()[0].text;
  }
}

}  // namespace
}  // namespace host_test
