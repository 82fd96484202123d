// The ANSI X9.24-3 supplement's ISO 9564-1 format 4 PIN blocks (PIN 1234,
// PAN 4111111111111111) deciphered by the library's format 4 steps under the
// PIN keys of its AES DUKPT chain from the standard initial key, counters 1-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ciphers/aes_cipher.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

TEST(PinBlockX924_3, SupplementFormat4BlocksGiveThePin) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  const auto& head = vectors.front();
  const std::string key_id = head.Get("InitialKeyId");
  const Bytes initial_key = head.Bytes("InitialKey");
  // The standard initial key itself is checked against the library in
  // tests/dukpt; here the reference gives it from the BDK.
  ASSERT_EQ(
      Hex(test::reference::AesInitialKey(head.Bytes("Bdk"), FromHex(key_id + "00000000"), 0x0080)),
      Hex(initial_key));
  int blocks = 0;
  for (const auto& v : vectors) {
    if (!v.Has("PinBlock")) continue;
    SCOPED_TRACE(v.Where());
    ++blocks;
    const Bytes ksn = FromHex(key_id + v.Get("Counter"));
    Key16 pin_key;
    ASSERT_TRUE(aes_dukpt::WorkingKeyFromInitialKey(initial_key.data(), kAesKey128,
                                                    kUsagePinEncryption, kAesKey128, ksn.data(),
                                                    AesKsnCounter(ksn.data()), pin_key.data()));
    EXPECT_EQ(Hex(pin_key.data(), 16), v.Get("PinKey"));

    for (const auto implementation : {AesImplementation::kPortable, AesImplementation::kAuto}) {
      AesCipher aes(implementation);
      aes.MakeKey(pin_key.data(), 16);
      const auto decipher = [&](uint8_t* data) {
        aes.DecryptBlock(data, data);
        return 1;
      };
      SecureBytes<16> block;
      const Bytes enciphered = v.Bytes("PinBlock");
      std::copy(enciphered.begin(), enciphered.end(), block.data());
      ASSERT_TRUE(UndoFormat4(decipher, "4111111111111111", block));
      EXPECT_EQ(Hex(block.data(), 16), "441234AAAAAAAAAA2F69ADDE2E9E7ACE");
      ClearPin pin;
      ASSERT_TRUE(PinFromField(block.span(), pin));
      EXPECT_STREQ(pin.chars.data(), "1234");
      PinFieldText text;
      ASSERT_TRUE(FieldToText(block.span(), text));
      EXPECT_STREQ(text.chars.data(), "441234AAAAAAAAAA2F69ADDE2E9E7ACE");
    }
  }
  EXPECT_EQ(blocks, 8);
}

}  // namespace
}  // namespace decryptdll
