// The AES DUKPT PIN decipherments leave no key and no clear PIN block in the
// XMM registers: right after PIN_DecryptDLL mode 3 and
// Format4_PIN_Block_Decipherment case A return (read in the same asm block
// as the call), no register holds a word of the BDK, of a key of the
// derivation chain (initial key, intermediate keys, PIN key) or of their
// round keys, of the clear block or PIN field, or of the block between the
// two format 4 decipherments. The keys come from the OpenSSL reference, with
// the library's initial-key length field. The PIN text itself is the
// call's output, in the caller's buffer, and is not looked for. x86 builds only;
// skipped without AES-NI, the engine whose registers these are.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/vector_registers.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

#include "DecryptDLL.h"
#include "ciphers/aes_cipher.h"
#include "pin_block_reference.h"
#include "support/aes_register_secrets.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RegisterSecret;
namespace ref = test::reference;
namespace pinref = test::pinref;

using Secrets = std::vector<RegisterSecret>;

// ANSI X9.24-3 6.3 derivation data of an intermediate (0x8000) or working
// key step: version and key block counter 01, the usage, AES-128, a 128-bit
// length, then the right half of the initial key ID and the counter.
Bytes DerivationData(uint16_t usage, const Bytes& ksn, uint32_t counter) {
  return {0x01,
          0x01,
          static_cast<uint8_t>(usage >> 8),
          static_cast<uint8_t>(usage),
          0x00,
          0x02,
          0x00,
          0x80,
          ksn[4],
          ksn[5],
          ksn[6],
          ksn[7],
          static_cast<uint8_t>(counter >> 24),
          static_cast<uint8_t>(counter >> 16),
          static_cast<uint8_t>(counter >> 8),
          static_cast<uint8_t>(counter)};
}

// The BDK and every key of the library's chain to the PIN key of |ksn|, with
// their round keys: the initial key (length field 0x0000), the intermediate
// key of each one-bit of the counter from bit 31 down, the PIN key. Returns
// the PIN key.
Bytes AddChainSecrets(const Bytes& bdk, const Bytes& ksn, Secrets& secrets) {
  test::AddAesKey(secrets, "BDK", bdk);
  Bytes key = ref::AesInitialKey(bdk, ksn, 0x0000);
  test::AddAesKey(secrets, "initial key", key);
  const uint32_t counter = ref::AesCounter(ksn);
  uint32_t walked = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    walked |= bit;
    key = ref::AesEcb(key, DerivationData(0x8000, ksn, walked));
    test::AddAesKey(secrets, "intermediate key " + std::to_string(walked), key);
  }
  key = ref::AesEcb(key, DerivationData(ref::kAesPinUsage, ksn, counter));
  EXPECT_EQ(Hex(key), Hex(pinref::LibraryAesPinKey(0, bdk, ksn)));
  test::AddAesKey(secrets, "PIN key", key);
  return key;
}

class PinBlockRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AesCipher::CpuHasAesNi()) GTEST_SKIP() << "the processor has no AES-NI";
  }
};

// The supplement's BDK and KSNs and its format 4 blocks as the data of one
// AES-128 CBC block (zero IV) under the library's PIN key.
TEST_F(PinBlockRegisters, PinDecryptDllMode3) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_FALSE(vectors.empty());
  const Bytes bdk = vectors.front().Bytes("Bdk");
  const std::string key_id = vectors.front().Get("InitialKeyId");
  int blocks = 0;
  for (const auto& v : vectors) {
    if (!v.Has("PinBlock")) continue;
    SCOPED_TRACE(v.Where());
    ++blocks;
    const Bytes ksn = FromHex(key_id + v.Get("Counter"));
    const Bytes block = v.Bytes("PinBlock");
    Bytes data = block;
    const test::VectorRegisters registers = test::ReadVectorRegistersAfter(
        &PIN_DecryptDLL, int32_t{3}, ksn.data(), bdk.data(), data.data(), uint32_t{16});
    Secrets secrets;
    const Bytes pin_key = AddChainSecrets(bdk, ksn, secrets);
    const Bytes clear = ref::AesEcb(pin_key, block, false);
    EXPECT_EQ(Hex(data), Hex(clear));
    secrets.push_back({"clear block", clear});
    test::ExpectNoSecretInVectorRegisters(registers, secrets);
  }
  EXPECT_EQ(blocks, 8);
}

// A format 4 block of PIN 1234 (ISO 9564-1 format 4 field) for PAN
// 4111111111111111 under the library's PIN key, deciphered with the right PAN
// (PIN handed out) and with another (field refused).
TEST_F(PinBlockRegisters, Format4CaseA) {
  const std::string bdk_text = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
  const std::string ksn_text = "123456789012345600000005";
  const Bytes field = FromHex("441234AAAAAAAAAA2F69ADDE2E9E7ACE");
  const Bytes bdk = FromHex(bdk_text), ksn = FromHex(ksn_text);
  Secrets chain;
  const Bytes pin_key = AddChainSecrets(bdk, ksn, chain);
  const std::string block_text = Hex(pinref::EncipherFormat4(
      pin_key, field, FromHex(pinref::Format4PanFieldText("4111111111111111"))));
  for (const std::string pan : {"4111111111111111", "4012345678909"}) {
    SCOPED_TRACE(pan);
    std::array<char, 16> pin{};
    uint32_t length = 0;
    const test::VectorRegisters registers = test::ReadVectorRegistersAfter(
        &Format4_PIN_Block_Decipherment, ksn_text.c_str(), int32_t{24}, block_text.c_str(),
        int32_t{32}, pan.c_str(), static_cast<int32_t>(pan.size()), bdk_text.c_str(), int32_t{32},
        pin.data(), &length);
    const bool valid = pan == "4111111111111111";
    if (valid) {
      EXPECT_STREQ(pin.data(), "1234");
      EXPECT_EQ(length, 4u);
    } else {
      EXPECT_STREQ(pin.data(), "");
    }
    Secrets secrets = chain;
    const Bytes middle = ref::Xor(ref::AesEcb(pin_key, FromHex(block_text), false),
                                  FromHex(pinref::Format4PanFieldText(pan)));
    secrets.push_back({"block between the decipherments", middle});
    secrets.push_back({"PIN field", ref::AesEcb(pin_key, middle, false)});
    test::ExpectNoSecretInVectorRegisters(registers, secrets);
  }
}

}  // namespace
}  // namespace decryptdll

#endif
