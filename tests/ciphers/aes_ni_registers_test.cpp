// The AES-NI engine leaves no key material in the XMM registers: right after
// each entry point returns (read in the same asm block as the call), no
// register holds a word of the key, of a round key (either schedule, rotated
// or not), of a key of a derivation chain, of a clear block or of a block
// between the cipher and the mode's XOR. Each call's result is checked
// against OpenSSL on random inputs, and the round keys are the portable
// engine's. x86 builds only; skipped without AES-NI.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/vector_registers.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_engine.h"
#include "ciphers/aes_key128.h"
#include "support/aes_register_secrets.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::AddAesKey;
using test::AesSchedule;
using test::Bytes;
using test::Hex;
using test::RandomBytes;
using test::ReadVectorRegistersAfter;
using test::RegisterSecret;
using test::VectorRegisters;
namespace ref = test::reference;

using Secrets = std::vector<RegisterSecret>;

// The registers one call left and the secrets it held.
struct Observed {
  VectorRegisters registers;
  Secrets secrets;
};

struct Case {
  std::string name;
  // Runs the call on fresh random inputs and checks its result.
  std::function<Observed()> run;
};

const aes_engine::Engine& AesNi() { return *aes_engine::AesNiEngine(); }

// The chain of AES-128 encryptions: key i + 1 is block i of |data| under
// key i; returns every key, the first one included.
std::vector<Bytes> ChainKeys(const Bytes& key, const Bytes& data) {
  std::vector<Bytes> keys{key};
  for (std::size_t at = 0; at < data.size(); at += 16) {
    keys.push_back(ref::AesEcb(keys.back(), Bytes(data.begin() + at, data.begin() + at + 16)));
  }
  return keys;
}

void AddChainSecrets(const std::vector<Bytes>& keys, Secrets& secrets) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    AddAesKey(secrets, "chain key " + std::to_string(i), keys[i]);
  }
}

// One decryption of |in| (twice around |mask| when not empty) under |key|,
// as the one-block steps make it; adds the clear and the middle blocks.
Bytes DecryptOnceOrTwice(const Bytes& key, const Bytes& in, const Bytes& mask, Secrets& secrets) {
  const Bytes first = ref::AesEcb(key, in, false);
  secrets.push_back({"first decryption", first});
  if (mask.empty()) return first;
  const Bytes middle = ref::Xor(first, mask);
  secrets.push_back({"block between the decryptions", middle});
  const Bytes second = ref::AesEcb(key, middle, false);
  secrets.push_back({"second decryption", second});
  return second;
}

// A protocol step on an AesKey128 on the AES-NI engine: keyed by the chain
// of |steps| blocks of |data| from |key|, then |in| decrypted into |out|
// and, with a |mask|, XORed with it and decrypted again (ISO 9564-1 format
// 4). The registers are read when the handle is gone.
void DecryptUnderChainedKey(const uint8_t* key, const uint8_t* data, std::size_t steps,
                            const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  AesKey128 chained(AesImplementation::kAesNi);
  chained.SetByChain(key, data, steps);
  chained.DecryptBlock(in, out);
  if (mask == nullptr) return;
  for (int i = 0; i < 16; ++i) out[i] ^= mask[i];
  chained.DecryptBlock(out, out);
}

// Through the engine's table, through AesCipher's one-block functions and
// through AesKey128 (which the DUKPT and PIN-block areas use) on the AES-NI
// engine.
std::vector<Case> OneBlockCases() {
  std::vector<Case> cases;
  cases.push_back({"encrypt_block_128", [] {
                     const Bytes key = RandomBytes(16), in = RandomBytes(16);
                     Bytes out(16);
                     Observed o{ReadVectorRegistersAfter(AesNi().encrypt_block_128, key.data(),
                                                         in.data(), out.data()),
                                {{"clear block", in}, {"result (a chain's key)", out}}};
                     EXPECT_EQ(Hex(out), Hex(ref::AesEcb(key, in)));
                     AddAesKey(o.secrets, "key", key);
                     return o;
                   }});
  cases.push_back({"decrypt_block_128", [] {
                     const Bytes key = RandomBytes(16), in = RandomBytes(16);
                     Bytes out(16);
                     Observed o;
                     o.registers = ReadVectorRegistersAfter(AesNi().decrypt_block_128, key.data(),
                                                            in.data(), out.data());
                     AddAesKey(o.secrets, "key", key);
                     EXPECT_EQ(Hex(out), Hex(DecryptOnceOrTwice(key, in, {}, o.secrets)));
                     return o;
                   }});
  for (const std::size_t steps : {std::size_t{1}, std::size_t{3}}) {
    cases.push_back(
        {steps == 1 ? "encrypt_chain_128, one step" : "encrypt_chain_128, three steps", [steps] {
           const Bytes key = RandomBytes(16), data = RandomBytes(16 * steps);
           Bytes out(16);
           Observed o{ReadVectorRegistersAfter(AesNi().encrypt_chain_128, key.data(), data.data(),
                                               steps, out.data()),
                      {}};
           const std::vector<Bytes> keys = ChainKeys(key, data);
           EXPECT_EQ(Hex(out), Hex(keys.back()));
           AddChainSecrets(keys, o.secrets);
           return o;
         }});
  }
  cases.push_back({"AesCipher::DecryptOneBlock", [] {
                     const Bytes key = RandomBytes(16), in = RandomBytes(16);
                     Bytes out(16);
                     Observed o{
                         ReadVectorRegistersAfter(&AesCipher::DecryptOneBlock, key.data(),
                                                  in.data(), out.data(), AesImplementation::kAesNi),
                         {}};
                     AddAesKey(o.secrets, "key", key);
                     EXPECT_EQ(Hex(out), Hex(DecryptOnceOrTwice(key, in, {}, o.secrets)));
                     return o;
                   }});
  cases.push_back({"AesCipher::EncryptChain", [] {
                     const Bytes key = RandomBytes(16), data = RandomBytes(32);
                     Bytes out(16);
                     Observed o{ReadVectorRegistersAfter(&AesCipher::EncryptChain, key.data(),
                                                         data.data(), std::size_t{2}, out.data(),
                                                         AesImplementation::kAesNi),
                                {}};
                     const std::vector<Bytes> keys = ChainKeys(key, data);
                     EXPECT_EQ(Hex(out), Hex(keys.back()));
                     AddChainSecrets(keys, o.secrets);
                     return o;
                   }});
  for (const bool twice : {false, true}) {
    cases.push_back(
        {twice ? "AesKey128 by a chain, decryption, XOR, decryption"
               : "AesKey128 by a chain, one decryption",
         [twice] {
           const Bytes key = RandomBytes(16), data = RandomBytes(32);
           const Bytes in = RandomBytes(16);
           const Bytes mask = twice ? RandomBytes(16) : Bytes{};
           Bytes out(16);
           Observed o{
               ReadVectorRegistersAfter(
                   &DecryptUnderChainedKey, key.data(), data.data(), std::size_t{2}, in.data(),
                   twice ? mask.data() : static_cast<const uint8_t*>(nullptr), out.data()),
               {}};
           const std::vector<Bytes> keys = ChainKeys(key, data);
           AddChainSecrets(keys, o.secrets);
           EXPECT_EQ(Hex(out), Hex(DecryptOnceOrTwice(keys.back(), in, mask, o.secrets)));
           return o;
         }});
  }
  return cases;
}

std::vector<Case> KeyExpansionCases() {
  std::vector<Case> cases;
  for (const int length : {16, 24, 32}) {
    cases.push_back({"expand_key, " + std::to_string(length) + " bytes", [length] {
                       const Bytes key = RandomBytes(static_cast<std::size_t>(length));
                       uint32_t encrypt[60], decrypt[60];
                       Observed o{ReadVectorRegistersAfter(AesNi().expand_key, key.data(), length,
                                                           &encrypt[0], &decrypt[0]),
                                  {}};
                       const AesSchedule expected(key);
                       EXPECT_EQ(Hex(AesSchedule::AsBytes(encrypt), 4 * expected.Words()),
                                 Hex(expected.Encrypt()));
                       EXPECT_EQ(Hex(AesSchedule::AsBytes(decrypt), 4 * expected.Words()),
                                 Hex(expected.Decrypt()));
                       AddAesKey(o.secrets, "key", key);
                       return o;
                     }});
  }
  return cases;
}

// The whole-buffer modes, on one block and on nine (eight in flight, then
// one more), AES-128 and AES-256.
using ChainedMode = void (*)(const aes_engine::RoundKeys&, uint8_t*, const uint8_t*, uint8_t*,
                             std::size_t);
using EcbMode = void (*)(const aes_engine::RoundKeys&, const uint8_t*, uint8_t*, std::size_t);

struct Mode {
  const char* name;
  const char* openssl;  // the EVP mode name
  bool encrypt;
  ChainedMode aes_engine::Engine::*chained;
  EcbMode aes_engine::Engine::*ecb;
};

constexpr Mode kModes[] = {
    {"encrypt_ecb", "ECB", true, nullptr, &aes_engine::Engine::encrypt_ecb},
    {"decrypt_ecb", "ECB", false, nullptr, &aes_engine::Engine::decrypt_ecb},
    {"encrypt_cbc", "CBC", true, &aes_engine::Engine::encrypt_cbc, nullptr},
    {"decrypt_cbc", "CBC", false, &aes_engine::Engine::decrypt_cbc, nullptr},
    {"encrypt_cfb", "CFB", true, &aes_engine::Engine::encrypt_cfb, nullptr},
    {"decrypt_cfb", "CFB", false, &aes_engine::Engine::decrypt_cfb, nullptr},
    {"crypt_ofb", "OFB", true, &aes_engine::Engine::crypt_ofb, nullptr},
};

std::vector<Case> BulkCases() {
  std::vector<Case> cases;
  for (const Mode& mode : kModes) {
    for (const std::size_t key_length : {std::size_t{16}, std::size_t{32}}) {
      for (const std::size_t blocks : {std::size_t{1}, std::size_t{9}}) {
        const std::string name = std::string(mode.name) + ", AES-" +
                                 std::to_string(8 * key_length) + ", " + std::to_string(blocks) +
                                 " block" + (blocks == 1 ? "" : "s");
        cases.push_back(
            {name, [mode, key_length, blocks] {
               const Bytes key = RandomBytes(key_length);
               const Bytes iv = RandomBytes(16), in = RandomBytes(16 * blocks);
               const AesSchedule schedule(key);
               const aes_engine::RoundKeys keys = schedule.Keys();
               Bytes chain = iv, out(in.size());
               Observed o;
               if (mode.ecb != nullptr) {
                 o.registers = ReadVectorRegistersAfter(AesNi().*mode.ecb, &keys, in.data(),
                                                        out.data(), blocks);
               } else {
                 o.registers = ReadVectorRegistersAfter(AesNi().*mode.chained, &keys, chain.data(),
                                                        in.data(), out.data(), blocks);
               }
               const std::string evp = "AES-" + std::to_string(8 * key_length) + "-" + mode.openssl;
               EXPECT_EQ(Hex(out), Hex(ref::Cipher(evp, key, iv, in, mode.encrypt)));
               const Bytes& plain = mode.encrypt ? in : out;
               const Bytes& cipher = mode.encrypt ? out : in;
               o.secrets = {{"clear blocks", plain}};
               AddAesKey(o.secrets, "key", key);
               // The blocks between the cipher and the XOR: CBC's
               // P_i ^ C_(i-1), the keystream P_i ^ C_i of CFB
               // and OFB.
               if (std::string(mode.openssl) != "ECB") {
                 Bytes between(plain.size());
                 const bool cbc = std::string(mode.openssl) == "CBC";
                 for (std::size_t i = 0; i < plain.size(); ++i) {
                   const uint8_t other = cbc ? (i < 16 ? iv[i] : cipher[i - 16]) : cipher[i];
                   between[i] = plain[i] ^ other;
                 }
                 o.secrets.push_back({"blocks between cipher and XOR", between});
               }
               return o;
             }});
      }
    }
  }
  return cases;
}

class AesNiRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AesCipher::CpuHasAesNi()) GTEST_SKIP() << "the processor has no AES-NI";
  }

  static void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Observed o = c.run();
      test::ExpectNoSecretInVectorRegisters(o.registers, o.secrets);
    }
  }
};

TEST_F(AesNiRegisters, OneBlockStepsLeaveNoKeyOrBlock) { Check(OneBlockCases()); }

TEST_F(AesNiRegisters, KeyExpansionLeavesNoRoundKey) { Check(KeyExpansionCases()); }

TEST_F(AesNiRegisters, ModesLeaveNoKeyOrBlock) { Check(BulkCases()); }

}  // namespace
}  // namespace decryptdll

#endif
