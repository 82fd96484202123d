// DES lanes (des_lanes.h): every lane count from 1 to past a full group,
// each block under its own random key, against OpenSSL's DES and
// Triple-DES (ECB, through the tests' EVP reference) and against the
// library's single DES; the key schedule of many keys at once against the
// single one; masked and reversed round keys; in-place Triple-DES round
// trips.
#include "ciphers/des_lanes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ciphers/tdes_cipher.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

// Up to two full groups and one more, so that every remainder is run.
constexpr std::size_t kMostBlocks = 2 * kDesLaneWidth + 1;

// The encryption round keys of an 8-byte key, from the library's single
// expansion.
DesRoundKeys RoundKeysOf(const Bytes& key) {
  DesRoundKeys keys;
  ExpandDesEncryptKey(DesPermuteIn(key.data()), keys.words);
  return keys;
}

Bytes PermuteOut(DesHalves halves) {
  Bytes out(8);
  DesPermuteOut(halves, out.data());
  return out;
}

TEST(DesLanes, RunDesLanesAgreesWithOpensslForEveryCount) {
  for (std::size_t count = 1; count <= kMostBlocks; ++count) {
    for (const bool decrypt : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " blocks, decrypt " << decrypt);
      std::vector<Bytes> keys, plain;
      std::vector<DesRoundKeys> round_keys(count);
      std::vector<DesHalves> blocks(count);
      std::vector<const uint32_t*> key_pointers(count);
      for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(RandomBytes(8));
        plain.push_back(RandomBytes(8));
        const DesRoundKeys encrypt = RoundKeysOf(keys[i]);
        if (decrypt) {
          ReverseDesRoundKeys(encrypt, round_keys[i]);
        } else {
          round_keys[i] = encrypt;
        }
        blocks[i] = DesPermuteIn(plain[i].data());
        key_pointers[i] = round_keys[i].words;
      }
      RunDesLanes(blocks, key_pointers);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Hex(ref::DesEcb(keys[i], plain[i], !decrypt)), Hex(PermuteOut(blocks[i])))
            << "block " << i;
      }
    }
  }
}

// Each fixed width of the rounds against TdesCipher's single DES.
template <int kCount>
void CheckRoundsOfWidth() {
  SCOPED_TRACE(kCount);
  Bytes keys[kCount], plain[kCount];
  DesRoundKeys round_keys[kCount];
  DesHalves blocks[kCount];
  const uint32_t* key_pointers[kCount];
  for (int i = 0; i < kCount; ++i) {
    keys[i] = RandomBytes(8);
    plain[i] = RandomBytes(8);
    round_keys[i] = RoundKeysOf(keys[i]);
    blocks[i] = DesPermuteIn(plain[i].data());
    key_pointers[i] = round_keys[i].words;
  }
  DesRoundsPermuted<kCount>(blocks, key_pointers);
  for (int i = 0; i < kCount; ++i) {
    Bytes expected = plain[i];
    TdesCipher cipher;
    cipher.DesEncrypt(expected.data(), keys[i].data(), 1);
    EXPECT_EQ(Hex(expected), Hex(PermuteOut(blocks[i]))) << "block " << i;
  }
}

TEST(DesLanes, EveryWidthOfTheRoundsAgreesWithSingleDes) {
  for (int repeat = 0; repeat < 8; ++repeat) {
    CheckRoundsOfWidth<1>();
    CheckRoundsOfWidth<2>();
    CheckRoundsOfWidth<4>();
    CheckRoundsOfWidth<8>();
  }
}

TEST(DesLanes, ManyKeySchedulesEqualSingleSchedules) {
  for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 17u}) {
    SCOPED_TRACE(count);
    std::vector<DesHalves> keys(count);
    std::vector<DesRoundKeys> expanded(count);
    std::vector<uint32_t*> out(count);
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = DesPermuteIn(RandomBytes(8).data());
      out[i] = expanded[i].words;
    }
    ExpandDesEncryptKeys(keys, out);
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t single[32];
      ExpandDesEncryptKey(keys[i], single);
      EXPECT_EQ(0, std::memcmp(single, expanded[i].words, sizeof(single))) << "key " << i;
    }
  }
}

// The round keys of a key masked this way encrypt as the masked key does,
// in both orders; in place too.
TEST(DesLanes, MaskedRoundKeysAreThoseOfTheMaskedKey) {
  for (int repeat = 0; repeat < 16; ++repeat) {
    const Bytes key = RandomBytes(8);
    const Bytes mask_bytes = RandomBytes(8);
    const Bytes plain = RandomBytes(8);
    const DesKeyMask mask = MakeDesKeyMask(mask_bytes.data());
    const Bytes masked_key = ref::Xor(key, mask_bytes);

    DesRoundKeys masked = RoundKeysOf(key);
    MaskDesRoundKeys(masked, mask, false, masked);
    DesRoundKeys decrypt;
    ReverseDesRoundKeys(RoundKeysOf(key), decrypt);
    DesRoundKeys masked_decrypt;
    MaskDesRoundKeys(decrypt, mask, true, masked_decrypt);

    DesHalves blocks[2] = {DesPermuteIn(plain.data()), DesPermuteIn(plain.data())};
    const uint32_t* keys[2] = {masked.words, masked_decrypt.words};
    RunDesLanes(blocks, keys);
    EXPECT_EQ(Hex(ref::DesEcb(masked_key, plain, true)), Hex(PermuteOut(blocks[0])));
    EXPECT_EQ(Hex(ref::DesEcb(masked_key, plain, false)), Hex(PermuteOut(blocks[1])));
  }
}

// The OpenSSL cipher of a 16- or 24-byte Triple-DES key.
Bytes OpensslTdes(const Bytes& key, const Bytes& data, bool encrypt) {
  return ref::Cipher(key.size() == 16 ? "DES-EDE-ECB" : "DES-EDE3-ECB", key, {}, data, encrypt);
}

TEST(DesLanes, TripleDesLanesAgreeWithOpensslForEveryCount) {
  for (std::size_t count = 1; count <= kMostBlocks; ++count) {
    for (const bool decrypt : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " blocks, decrypt " << decrypt);
      std::vector<Bytes> keys, in, out(count, Bytes(8, 0));
      std::vector<TripleDesLaneBlock> blocks;
      for (std::size_t i = 0; i < count; ++i) {
        // Two- and three-key keys mixed in one group.
        keys.push_back(RandomBytes(i % 3 == 1 ? 24 : 16));
        in.push_back(RandomBytes(8));
      }
      for (std::size_t i = 0; i < count; ++i)
        blocks.push_back({keys[i], in[i].data(), out[i].data()});
      if (decrypt) {
        TripleDesDecryptLanes(blocks);
      } else {
        TripleDesEncryptLanes(blocks);
      }
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Hex(OpensslTdes(keys[i], in[i], !decrypt)), Hex(out[i])) << "block " << i;
      }
    }
  }
}

// In place, encryption then decryption gives the block back; a key of
// another length leaves its block as it was and does not disturb the
// others of its group.
TEST(DesLanes, TripleDesLanesRoundTripInPlaceAndSkipBadKeys) {
  const std::size_t key_sizes[] = {16, 8, 24, 0, 16, 32, 24, 16, 15, 24};
  std::vector<Bytes> keys, data, original;
  for (std::size_t size : key_sizes) {
    keys.push_back(RandomBytes(size));
    data.push_back(RandomBytes(8));
  }
  original = data;
  std::vector<TripleDesLaneBlock> blocks;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    blocks.push_back({keys[i], data[i].data(), data[i].data()});
  }
  TripleDesEncryptLanes(blocks);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    if (key_sizes[i] == 16 || key_sizes[i] == 24) {
      EXPECT_EQ(Hex(OpensslTdes(keys[i], original[i], true)), Hex(data[i]));
    } else {
      EXPECT_EQ(Hex(original[i]), Hex(data[i]));
    }
  }
  TripleDesDecryptLanes(blocks);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(Hex(original[i]), Hex(data[i])) << i;
}

}  // namespace
}  // namespace decryptdll
