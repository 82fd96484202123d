// What the transaction exports refuse: a zero Triple-DES counter, an unknown
// mode, a zero length; and what they do with less than one Triple-DES block.
// A refused call returns 0 and writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

const Bytes kBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kZeroCounterKsn = FromHex("FFFF9876543210E00000");
const Bytes kCounter1Ksn = FromHex("FFFF9876543210E00001");
const Bytes kAesKsn = FromHex("123456789012345600000001");
const Bytes kAesZeroCounterKsn = FromHex("123456789012345600000000");

struct Case {
  const char* name;
  // Runs the export on |data| (64 bytes of a fixed pattern) and answers its
  // result.
  std::function<uint8_t(uint8_t* data)> call;
  uint8_t result;
};

using Export = uint8_t(DECRYPTDLL_CALL*)(int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                                         uint32_t);

uint8_t Call(Export e, int32_t mode, const Bytes& ksn, uint8_t* data, uint32_t length) {
  return e(mode, ksn.data(), kBdk.data(), data, length);
}

TEST(TransactionRefusals, LeaveTheDataUntouched) {
  std::vector<Case> cases;
  // Zero Triple-DES counter.
  for (int32_t mode : {1, 2}) {
    cases.push_back(
        {"Data_DecryptDLL zero counter",
         [=](uint8_t* d) { return Call(&Data_DecryptDLL, mode, kZeroCounterKsn, d, 16); }, 0});
    cases.push_back(
        {"PIN_DecryptDLL zero counter",
         [=](uint8_t* d) { return Call(&PIN_DecryptDLL, mode, kZeroCounterKsn, d, 16); }, 0});
    cases.push_back({"Data_EncryptDLL zero counter",
                     [=](uint8_t* d) {
                       return Data_EncryptDLL(mode, kZeroCounterKsn.data(), kBdk.data(), d, 16);
                     },
                     0});
    cases.push_back({"PIN_EncryptDLL zero counter",
                     [=](uint8_t* d) {
                       return PIN_EncryptDLL(mode, kZeroCounterKsn.data(), kBdk.data(), d, 16);
                     },
                     0});
  }
  // Modes outside 1-4.
  for (int32_t mode : {0, 5, -1, 0x7FFFFFFF}) {
    cases.push_back({"Data_DecryptDLL unknown mode",
                     [=](uint8_t* d) { return Call(&Data_DecryptDLL, mode, kCounter1Ksn, d, 16); },
                     0});
    cases.push_back({"PIN_DecryptDLL unknown mode",
                     [=](uint8_t* d) { return Call(&PIN_DecryptDLL, mode, kCounter1Ksn, d, 16); },
                     0});
  }
  // Zero length.
  for (int32_t mode = 1; mode <= 4; ++mode) {
    const Bytes& ksn = mode <= 2 ? kCounter1Ksn : kAesKsn;
    cases.push_back({"Data_DecryptDLL zero length",
                     [=, &ksn](uint8_t* d) { return Call(&Data_DecryptDLL, mode, ksn, d, 0); }, 0});
    cases.push_back({"PIN_DecryptDLL zero length",
                     [=, &ksn](uint8_t* d) { return Call(&PIN_DecryptDLL, mode, ksn, d, 0); }, 0});
    cases.push_back(
        {"Data_EncryptDLL zero length",
         [=](uint8_t* d) { return Data_EncryptDLL(mode, kCounter1Ksn.data(), kBdk.data(), d, 0); },
         0});
    cases.push_back(
        {"PIN_EncryptDLL zero length",
         [=](uint8_t* d) { return PIN_EncryptDLL(mode, kCounter1Ksn.data(), kBdk.data(), d, 0); },
         0});
  }
  for (int32_t mode : {3, 4}) {
    cases.push_back({"PIN_DecryptDLL_FormatX zero length",
                     [=](uint8_t* d) {
                       return PIN_DecryptDLL_FormatX(1, mode, kAesKsn.data(), kBdk.data(), d, 0);
                     },
                     0});
  }
  // Less than one Triple-DES block: nothing to decrypt or encrypt, result 1.
  for (uint32_t length : {1u, 7u}) {
    cases.push_back({"Data_DecryptDLL mode 1 short",
                     [=](uint8_t* d) { return Call(&Data_DecryptDLL, 1, kCounter1Ksn, d, length); },
                     1});
    cases.push_back({"Data_DecryptDLL mode 4 short",
                     [=](uint8_t* d) { return Call(&Data_DecryptDLL, 4, kAesKsn, d, length); }, 1});
    cases.push_back({"PIN_DecryptDLL mode 1 short",
                     [=](uint8_t* d) { return Call(&PIN_DecryptDLL, 1, kCounter1Ksn, d, length); },
                     1});
    cases.push_back({"PIN_DecryptDLL mode 4 short",
                     [=](uint8_t* d) { return Call(&PIN_DecryptDLL, 4, kAesKsn, d, length); }, 1});
    cases.push_back({"Data_EncryptDLL mode 1 short",
                     [=](uint8_t* d) {
                       return Data_EncryptDLL(1, kCounter1Ksn.data(), kBdk.data(), d, length);
                     },
                     1});
    cases.push_back(
        {"PIN_EncryptDLL mode 1 short",
         [=](uint8_t* d) { return PIN_EncryptDLL(1, kCounter1Ksn.data(), kBdk.data(), d, length); },
         1});
    cases.push_back({"PIN_DecryptDLL_FormatX mode 4 short",
                     [=](uint8_t* d) {
                       return PIN_DecryptDLL_FormatX(1, 4, kAesKsn.data(), kBdk.data(), d, length);
                     },
                     1});
  }
  for (const Case& c : cases) {
    Bytes data(64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x5A ^ i);
    const Bytes original = data;
    EXPECT_EQ(c.call(data.data()), c.result) << c.name;
    EXPECT_EQ(Hex(data), Hex(original)) << c.name;
  }
}

TEST(TransactionRefusals, AesCounterZeroIsAValidAesDukptKey) {
  // The AES DUKPT counter 0 derives the working key straight from the
  // initial key; only the Triple-DES counter 0 is refused.
  namespace ref = test::reference;
  const Bytes cipher(16, 0x33);
  const Bytes zero_iv(16, 0);
  struct Case {
    const char* name;
    Export call;
    uint16_t usage;
  };
  const Case cases[] = {{"Data_DecryptDLL", &Data_DecryptDLL, ref::kAesDataBothUsage},
                        {"PIN_DecryptDLL", &PIN_DecryptDLL, ref::kAesPinUsage}};
  for (const Case& c : cases) {
    const Bytes key = ref::AesWorkingKey(kBdk, kAesZeroCounterKsn, c.usage);
    Bytes data = cipher;
    EXPECT_EQ(Call(c.call, 3, kAesZeroCounterKsn, data.data(), 16), 1) << c.name;
    EXPECT_EQ(Hex(data), Hex(ref::AesCbc(key, zero_iv, cipher, false))) << c.name;
  }
}

TEST(TransactionRefusals, CatchCurrentKeyRefusesCounterZeroUntouched) {
  Bytes key(16, 0xC3);
  EXPECT_EQ(CatchCurrentKey(0, kZeroCounterKsn.data(), kBdk.data(), key.data()), 0);
  EXPECT_EQ(Hex(key), Hex(Bytes(16, 0xC3)));
  EXPECT_EQ(CatchCurrentKey(0, kCounter1Ksn.data(), kBdk.data(), key.data()), 1);
  EXPECT_NE(Hex(key), Hex(Bytes(16, 0xC3)));
}

}  // namespace
}  // namespace decryptdll
