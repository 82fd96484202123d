// The AES-NI lanes leave no key material in the XMM registers: right after
// a lane call returns (read in the same asm block as the call), no register
// holds a word of any lane's key, of its round keys (either schedule,
// rotated or not), of a clear block or of a result (in a derivation chain
// the next key). Each call's results are checked against OpenSSL. x86
// builds only; skipped without AES-NI.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/vector_registers.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_lanes.h"
#include "support/aes_register_secrets.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::AddAesKey;
using test::Bytes;
using test::Hex;
using test::RandomBytes;
using test::ReadVectorRegistersAfter;
using test::RegisterSecret;
namespace ref = test::reference;

// The lane calls on the AES-NI engine with arguments of a word each, for
// ReadVectorRegistersAfter.
void EncryptOnAesNi(const AesLane* lanes, std::size_t count, std::size_t key_length,
                    std::size_t blocks) {
  // The braces build the span of lanes from a pointer and a count, since a span itself is not a
  // one-word argument. The returned bool is dropped: a refused call would show up when the results
  // are compared with OpenSSL.
  EncryptAesLanes({lanes, count}, key_length, blocks, AesImplementation::kAesNi);
}

// Drops the bool that SetKeys returns, so the caller has to check lanes() afterwards; a refused
// SetKeys leaves it at 0.
void SetKeysOnAesNi(AesDecryptLanes* lanes, const uint8_t* const* keys, std::size_t count,
                    std::size_t key_length) {
  lanes->SetKeys({keys, count}, key_length);
}

// DecryptBlocks does nothing unless |count| equals the number of keys set, so SetKeysOnAesNi must
// have run on the same object with the same count.
void DecryptOnAesNi(const AesDecryptLanes* lanes, uint8_t* const* blocks, std::size_t count) {
  lanes->DecryptBlocks({blocks, count});
}

// |key_length| is in bytes and is printed in bits: 16 gives AES-128, 32 gives AES-256.
std::string Name(const char* call, std::size_t key_length, std::size_t blocks, std::size_t count) {
  return std::string(call) + ", AES-" + std::to_string(8 * key_length) + ", " +
         std::to_string(blocks) + " block(s), " + std::to_string(count) + " lane(s)";
}

// Not parameterized by engine as the other lane tests are, because the wrappers above always ask
// for kAesNi; the skip in SetUp keeps the test bodies from running without it.
class AesLanesRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AesCipher::CpuHasAesNi()) GTEST_SKIP() << "the processor has no AES-NI";
  }
};

TEST_F(AesLanesRegisters, EncryptionLeavesNoKeyOrBlock) {
  for (const std::size_t key_length : {16u, 24u, 32u}) {
    for (std::size_t blocks = 1; blocks <= kAesLaneBlocks; ++blocks) {
      // One lane leaves the other lanes of a call unfilled, kAesLanes fills them, and kAesLanes +
      // 1 carries one lane over into a further round.
      for (const std::size_t count : {std::size_t{1}, kAesLanes, kAesLanes + 1}) {
        SCOPED_TRACE(Name("EncryptAesLanes", key_length, blocks, count));
        std::vector<Bytes> keys, ins, outs(count, Bytes(16 * blocks));
        std::vector<AesLane> lanes;
        std::vector<RegisterSecret> secrets;
        for (std::size_t i = 0; i < count; ++i) {
          keys.push_back(RandomBytes(key_length));
          ins.push_back(RandomBytes(16 * blocks));
        }
        // Pointers are taken in a second loop, once |keys| and |ins| have stopped growing.
        for (std::size_t i = 0; i < count; ++i) {
          lanes.push_back({keys[i].data(), ins[i].data(), outs[i].data()});
        }
        // The snapshot comes before the OpenSSL check and the building of |secrets|, whose own use
        // of the XMM registers would otherwise overwrite what the call left.
        const test::VectorRegisters registers =
            ReadVectorRegistersAfter(&EncryptOnAesNi, lanes.data(), count, key_length, blocks);
        for (std::size_t i = 0; i < count; ++i) {
          const std::string ecb = "AES-" + std::to_string(8 * key_length) + "-ECB";
          EXPECT_EQ(Hex(outs[i]), Hex(ref::Cipher(ecb, keys[i], {}, ins[i], true)));
          AddAesKey(secrets, "key " + std::to_string(i), keys[i]);
          secrets.push_back({"clear blocks " + std::to_string(i), ins[i]});
          secrets.push_back({"result " + std::to_string(i), outs[i]});
        }
        test::ExpectNoSecretInVectorRegisters(registers, secrets);
      }
    }
  }
}

TEST_F(AesLanesRegisters, DecryptionLanesLeaveNoKeyOrBlock) {
  for (const std::size_t key_length : {16u, 24u, 32u}) {
    // No kAesLanes + 1 here: SetKeys refuses more keys than kAesLanes.
    for (const std::size_t count : {std::size_t{1}, kAesLanes}) {
      std::vector<Bytes> keys, blocks;
      std::vector<const uint8_t*> key_pointers;
      std::vector<uint8_t*> block_pointers;
      for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(RandomBytes(key_length));
        blocks.push_back(RandomBytes(16));
      }
      // DecryptBlocks works in place, so the ciphertext is copied for the reference decryption.
      const std::vector<Bytes> given = blocks;
      for (std::size_t i = 0; i < count; ++i) {
        key_pointers.push_back(keys[i].data());
        block_pointers.push_back(blocks[i].data());
      }
      // For SetKeys the keys and their round keys are the only secrets; the clear blocks join the
      // list after the decryption.
      std::vector<RegisterSecret> secrets;
      for (std::size_t i = 0; i < count; ++i)
        AddAesKey(secrets, "key " + std::to_string(i), keys[i]);
      // One object serves both scopes below: the schedules set in the first decrypt in the second.
      AesDecryptLanes lanes(AesImplementation::kAesNi);
      {
        SCOPED_TRACE(Name("AesDecryptLanes::SetKeys", key_length, 1, count));
        test::ExpectNoSecretInVectorRegisters(
            ReadVectorRegistersAfter(&SetKeysOnAesNi, &lanes, key_pointers.data(), count,
                                     key_length),
            secrets);
        // Stops the test if the keys were refused, since the decryption below would then leave the
        // blocks as they were.
        ASSERT_EQ(lanes.lanes(), count);
      }
      {
        SCOPED_TRACE(Name("AesDecryptLanes::DecryptBlocks", key_length, 1, count));
        const test::VectorRegisters registers =
            ReadVectorRegistersAfter(&DecryptOnAesNi, static_cast<const AesDecryptLanes*>(&lanes),
                                     block_pointers.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(Hex(blocks[i]), Hex(ref::AesEcb(keys[i], given[i], false)));
          secrets.push_back({"clear block " + std::to_string(i), blocks[i]});
        }
        // |secrets| still holds every key from before, so this looks for round keys loaded by the
        // decryption as well as for clear blocks.
        test::ExpectNoSecretInVectorRegisters(registers, secrets);
      }
    }
  }
}

}  // namespace
}  // namespace decryptdll

#endif
