// EMSA-PSS: blocks made by PssEncode are accepted by OpenSSL's RSASSA-PSS
// verification after a raw RSA private-key operation, OpenSSL's own PSS
// signatures pass PssVerify after a raw public-key operation, and PssVerify
// follows the library's looser rules.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <climits>
#include <vector>

#include "hash/hash.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::Hex;

// The block size in bytes for the 2048-bit key generated below.
constexpr int kEm = 256;
// DB is what remains of the block after the 32-byte H and the 1-byte trailer: 256 - 32 - 1 = 223.
constexpr int kDb = 223;

Bytes Sha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  return digest;
}

// Built on OpenSSL's SHA-256 alone, so a fault in the library's own MGF1 cannot cancel out in
// these tests. The counter is appended high byte first.
Bytes ReferenceMgf1(const Bytes& seed, std::size_t length) {
  Bytes mask;
  for (uint32_t counter = 0; mask.size() < length; ++counter) {
    Bytes input = seed;
    for (int shift = 24; shift >= 0; shift -= 8) {
      input.push_back(static_cast<uint8_t>(counter >> shift));
    }
    const Bytes digest = Sha256(input);
    mask.insert(mask.end(), digest.begin(), digest.end());
  }
  mask.resize(length);
  return mask;
}

// H covers eight zero bytes, then the message hash, then the salt. The salt runs to the end of the
// input, so a salt read with another length gives another H.
Bytes MPrimeHash(const Bytes& m_hash, const Bytes& salt) {
  Bytes m_prime(8, 0x00);
  m_prime.insert(m_prime.end(), m_hash.begin(), m_hash.end());
  m_prime.insert(m_prime.end(), salt.begin(), salt.end());
  return Sha256(m_prime);
}

// A block assembled from its parts: DB = |db| masked with MGF1(H), H from
// |m_hash| and |salt|, then |trailer|.
Bytes AssembleBlock(const Bytes& db, const Bytes& m_hash, const Bytes& salt, bool set_top_bit,
                    uint8_t trailer = 0xBC) {
  // The masking loop reads exactly 223 bytes of db, so a case with wrongly sized padding must show
  // up here.
  EXPECT_EQ(db.size(), static_cast<std::size_t>(kDb));
  // H uses the salt argument, not the one inside db, so a caller can build a block whose two salts
  // disagree.
  const Bytes h = MPrimeHash(m_hash, salt);
  const Bytes mask = ReferenceMgf1(h, kDb);
  Bytes em(kDb);
  for (int i = 0; i < kDb; ++i) em[i] = db[i] ^ mask[i];
  // The encoded message has 2,047 bits, one fewer than the modulus, so the top bit of the first
  // byte has to be zero after masking.
  em[0] &= 0x7F;
  // Sets the bit again after clearing it, which makes it 1 whatever the mask held there.
  if (set_top_bit) em[0] |= 0x80;
  em.insert(em.end(), h.begin(), h.end());
  em.push_back(trailer);
  return em;
}

// DB = |padding| || 0x01 || |salt|.
Bytes MakeDb(const Bytes& padding, const Bytes& salt) {
  Bytes db = padding;
  db.push_back(0x01);
  db.insert(db.end(), salt.begin(), salt.end());
  return db;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

// Shares one RSA key among its tests and converts between encoded blocks and signatures. A block
// from PssEncode goes through the raw private operation to become a signature for OpenSSL to
// verify; a signature from OpenSSL goes through the raw public operation to become a block for
// PssVerify.
class PssRsaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Key generation is slow, so it happens once for the suite and not before each test.
    key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    ASSERT_NE(key_, nullptr);
  }
  static void TearDownTestSuite() { key_.reset(); }

  // Raw RSA (no padding) with the private or the public key.
  static Bytes RawRsa(const Bytes& in, bool private_key) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    EXPECT_NE(ctx, nullptr);
    Bytes out(kEm);
    size_t length = out.size();
    // Decrypting without padding is the bare private-key exponentiation, the same arithmetic as
    // signing. The input must be 256 bytes and, read as a number, below the modulus; a block with
    // its top bit clear always is, since a 2048-bit modulus has that bit set.
    if (private_key) {
      EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
      EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
      EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), out.data(), &length, in.data(), in.size()), 1);
    } else {
      EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
      EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
      EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, in.data(), in.size()), 1);
    }
    EXPECT_EQ(length, static_cast<size_t>(kEm));
    return out;
  }

  // The context must already be initialised for signing or verifying. The padding mode comes first
  // because OpenSSL refuses the MGF1 digest and salt length while PSS padding is not selected.
  static void SetPss(EVP_PKEY_CTX* ctx, int salt_length) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt_length), 1);
  }

  // Takes the message hash itself, since EVP_PKEY_verify does no hashing. A mismatch and an
  // OpenSSL error both come back as false.
  static bool OpenSslVerifies(const Bytes& signature, const Bytes& m_hash, int salt_length) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
    SetPss(ctx.get(), salt_length);
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), m_hash.data(),
                           m_hash.size()) == 1;
  }

  static Bytes OpenSslSign(const Bytes& m_hash, int salt_length) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    SetPss(ctx.get(), salt_length);
    Bytes signature(kEm);
    size_t length = signature.size();
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, m_hash.data(), m_hash.size()), 1);
    EXPECT_EQ(length, static_cast<size_t>(kEm));
    return signature;
  }

  // Static because the suite-level set-up and tear-down, which run without a test object, fill and
  // release it.
  static std::unique_ptr<EVP_PKEY, PkeyDeleter> key_;
};

std::unique_ptr<EVP_PKEY, PkeyDeleter> PssRsaTest::key_;

TEST_F(PssRsaTest, EncodedBlocksPassOpenSslVerification) {
  // s_len is what PssEncode is given and salt_length what OpenSSL must find: -1 means the hash
  // length, 32, and -2 the longest salt that fits, 223 - 1 = 222.
  struct Case {
    int32_t s_len;
    int salt_length;
  };
  for (const Case c :
       {Case{-1, 32}, Case{32, 32}, Case{-2, 222}, Case{222, 222}, Case{1, 1}, Case{100, 100}}) {
    for (int trial = 0; trial < 3; ++trial) {
      const Bytes m_hash = Sha256(test::RandomBytes(50));
      Bytes em(kEm);
      ASSERT_EQ(PssEncode(em.data(), kEm, m_hash.data(), 32, c.s_len), 0);
      const Bytes signature = RawRsa(em, /*private_key=*/true);
      EXPECT_TRUE(OpenSslVerifies(signature, m_hash, c.salt_length)) << "sLen " << c.s_len;
      // A different message hash must not verify.
      Bytes other = m_hash;
      // Each trial changes a different byte of the hash: 0, 1, then 2.
      other[trial] ^= 0x04;
      EXPECT_FALSE(OpenSslVerifies(signature, other, c.salt_length)) << "sLen " << c.s_len;
    }
  }
}

TEST_F(PssRsaTest, OpenSslSignaturesPassPssVerify) {
  // For this key and hash RSA_PSS_SALTLEN_MAX comes to 222 bytes. PssVerify is never told the
  // length and has to find it from the separator.
  for (const int salt_length : {1, 20, 32, 100, RSA_PSS_SALTLEN_MAX}) {
    const Bytes m_hash = Sha256(test::RandomBytes(40));
    const Bytes em = RawRsa(OpenSslSign(m_hash, salt_length), /*private_key=*/false);
    // PssVerify returns 0 for a match and 1 for a refusal, so the result must not be read as a
    // boolean success.
    EXPECT_EQ(PssVerify(em.data(), kEm, m_hash.data(), 32), 0) << "salt " << salt_length;
    Bytes other = m_hash;
    other[31] ^= 0x80;
    EXPECT_EQ(PssVerify(em.data(), kEm, other.data(), 32), 1) << "salt " << salt_length;
  }
}

// OpenSSL accepts an empty salt; the library does not.
TEST_F(PssRsaTest, OpenSslSignatureWithEmptySaltIsRejected) {
  const Bytes m_hash = Sha256(test::RandomBytes(40));
  const Bytes signature = OpenSslSign(m_hash, 0);
  // Shows that the signature is valid to OpenSSL, so the refusal below comes from the library's
  // rule on empty salts.
  ASSERT_TRUE(OpenSslVerifies(signature, m_hash, 0));
  const Bytes em = RawRsa(signature, /*private_key=*/false);
  EXPECT_EQ(PssVerify(em.data(), kEm, m_hash.data(), 32), 1);
}

// The unmasked layout: zero padding, the separator at 222 - s, the salt, H of
// M' and the trailer.
TEST(PssEncode, Layout) {
  struct Case {
    int32_t s_len;
    int salt;
  };
  for (const Case c : {Case{-1, 32}, Case{-2, 222}, Case{0, 0}, Case{1, 1}, Case{222, 222}}) {
    const Bytes m_hash = test::RandomBytes(32);
    Bytes em(kEm, 0xEE);
    ASSERT_EQ(PssEncode(em.data(), kEm, m_hash.data(), 32, c.s_len), 0);
    EXPECT_EQ(em[kEm - 1], 0xBC);
    EXPECT_EQ(em[0] & 0x80, 0);
    // H is stored unmasked at bytes 223 to 254, so the mask can be rebuilt from the block without
    // knowing the salt.
    const Bytes h(em.begin() + kDb, em.begin() + kDb + 32);
    const Bytes mask = ReferenceMgf1(h, kDb);
    Bytes db(kDb);
    for (int i = 0; i < kDb; ++i) db[i] = em[i] ^ mask[i];
    // The encoder cleared this bit after masking, so the XOR brings back the mask's own bit, which
    // is not part of DB.
    db[0] &= 0x7F;
    // A 32-byte salt puts the separator at 190. With 222 it is at 0 and the padding loop checks
    // nothing; with 0 it is at 222 and the recovered salt is empty.
    const int separator = kDb - 1 - c.salt;
    for (int i = 0; i < separator; ++i) ASSERT_EQ(db[i], 0x00) << "sLen " << c.s_len << " " << i;
    EXPECT_EQ(db[separator], 0x01) << "sLen " << c.s_len;
    const Bytes salt(db.begin() + separator + 1, db.end());
    // Recomputing H from the recovered salt ties the two halves of the block together.
    EXPECT_EQ(Hex(h), Hex(MPrimeHash(m_hash, salt))) << "sLen " << c.s_len;
  }
}

// Hash and salt length are the same in both calls, so only a fresh 32-byte salt can make the
// blocks differ.
TEST(PssEncode, SaltsDifferBetweenCalls) {
  const Bytes m_hash = test::RandomBytes(32);
  Bytes first(kEm), second(kEm);
  ASSERT_EQ(PssEncode(first.data(), kEm, m_hash.data(), 32, -1), 0);
  ASSERT_EQ(PssEncode(second.data(), kEm, m_hash.data(), 32, -1), 0);
  EXPECT_NE(Hex(first), Hex(second));
}

TEST(PssEncode, RejectedArgumentsLeaveBlockUntouched) {
  struct Case {
    const char* name;
    int32_t em_len;
    int32_t h_len;
    int32_t s_len;
  };
  const Bytes m_hash = test::RandomBytes(32);
  for (const Case c : {Case{"em 255", 255, 32, -1}, Case{"em 257", 257, 32, -1},
                       Case{"em 0", 0, 32, -1}, Case{"salt 223", kEm, 32, 223},
                       Case{"salt -3", kEm, 32, -3}, Case{"salt INT_MIN", kEm, 32, INT_MIN},
                       Case{"salt INT_MAX", kEm, 32, INT_MAX}, Case{"hash 20", kEm, 20, -1}}) {
    // 300 bytes exceed even the 257 requested in one case, so a stray write of that size stays
    // inside the buffer and shows in the comparison.
    Bytes em(300, 0x5A);
    EXPECT_EQ(PssEncode(em.data(), c.em_len, m_hash.data(), c.h_len, c.s_len), 1) << c.name;
    EXPECT_EQ(Hex(em), Hex(Bytes(300, 0x5A))) << c.name;
  }
}

TEST(PssVerify, EveryEncodedBlockWithSaltPasses) {
  // Covers both special values and each explicit length up to the maximum. Length 0 is the odd
  // one: PssEncode builds the block, but PssVerify refuses it.
  for (int32_t s_len = -2; s_len <= 222; ++s_len) {
    const Bytes m_hash = test::RandomBytes(32);
    Bytes em(kEm);
    ASSERT_EQ(PssEncode(em.data(), kEm, m_hash.data(), 32, s_len), 0);
    // Verification has to unmask DB, and must do so without altering the caller's block.
    const Bytes before = em;
    EXPECT_EQ(PssVerify(em.data(), kEm, m_hash.data(), 32), s_len == 0 ? 1 : 0) << s_len;
    EXPECT_EQ(Hex(em), Hex(before));
  }
}

// Blocks assembled by hand: what the looser rules accept and what they
// still refuse.
TEST(PssVerify, LooserRules) {
  const Bytes m_hash = test::RandomBytes(32);
  const Bytes salt32 = test::RandomBytes(32);
  Bytes nonzero_padding = test::RandomBytes(190);
  // No separator in the padding. The top bit of the first byte lies outside
  // the 2047-bit block and is cleared, so 0x81 there reads as 0x01 too.
  for (uint8_t& byte : nonzero_padding) {
    // The top bit is ignored for every byte, though only byte 0 needs it; an 0x81 further on is
    // replaced too, which does no harm.
    if ((byte & 0x7F) == 0x01) byte = 0x02;
  }
  const Bytes no_separator(kDb, 0x00);
  struct Case {
    const char* name;
    Bytes em;
    int expected;
  };
  // Padding, separator and salt add up to 223 in each case that has a separator: 190 + 1 + 32, 212
  // + 1 + 10, 0 + 1 + 222, 222 + 1 + 0. In the last case DB carries salt32 while H was made from
  // 32 zero bytes, so the recomputed H differs.
  const Case cases[] = {
      {"zero padding", AssembleBlock(MakeDb(Bytes(190, 0), salt32), m_hash, salt32, false), 0},
      {"non-zero padding accepted",
       AssembleBlock(MakeDb(nonzero_padding, salt32), m_hash, salt32, false), 0},
      {"top bit of maskedDB not checked",
       AssembleBlock(MakeDb(Bytes(190, 0), salt32), m_hash, salt32, true), 0},
      {"salt length from the separator",
       AssembleBlock(MakeDb(Bytes(212, 0), Bytes(10, 0x33)), m_hash, Bytes(10, 0x33), false), 0},
      {"separator at byte 0",
       AssembleBlock(MakeDb({}, Bytes(222, 0x44)), m_hash, Bytes(222, 0x44), false), 0},
      {"empty salt rejected", AssembleBlock(MakeDb(Bytes(222, 0), {}), m_hash, {}, false), 1},
      {"no separator", AssembleBlock(no_separator, m_hash, {}, false), 1},
      {"wrong trailer", AssembleBlock(MakeDb(Bytes(190, 0), salt32), m_hash, salt32, false, 0xBD),
       1},
      {"hash of another salt",
       AssembleBlock(MakeDb(Bytes(190, 0), salt32), m_hash, Bytes(32, 0), false), 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.em.size(), static_cast<std::size_t>(kEm)) << c.name;
    EXPECT_EQ(PssVerify(c.em.data(), kEm, m_hash.data(), 32), c.expected) << c.name;
  }
  // Relies on the first case being a valid block, so that the wrong length is the sole reason for
  // the refusals below.
  const Bytes good = cases[0].em;
  EXPECT_EQ(PssVerify(good.data(), 255, m_hash.data(), 32), 1);
  EXPECT_EQ(PssVerify(good.data(), 0, m_hash.data(), 32), 1);
  EXPECT_EQ(PssVerify(good.data(), -256, m_hash.data(), 32), 1);
}

// Every byte of the block flipped with several masks: a change to H, the
// separator, the salt or the trailer is refused; a change before the
// separator passes unless it forges an earlier 0x01; the top bit of byte 0 is
// ignored.
TEST(PssVerify, FlippedBytes) {
  for (const int32_t s_len : {32, 222}) {
    const Bytes m_hash = test::RandomBytes(32);
    Bytes em(kEm);
    ASSERT_EQ(PssEncode(em.data(), kEm, m_hash.data(), 32, s_len), 0);
    const int separator = kDb - 1 - s_len;
    for (int position = 0; position < kEm; ++position) {
      for (const uint8_t mask : {0x01, 0x02, 0x40, 0x80, 0xFF}) {
        // Byte 0 loses its top bit before DB is read, so mask 0x80 changes nothing there and 0xFF
        // acts as 0x7F.
        const uint8_t effective = position == 0 ? mask & 0x7F : mask;
        // The padding is zero and H is unchanged, so a flipped padding byte unmasks to the flip
        // mask itself. With a 32-byte salt, 0x02 at position 5 is mere non-zero padding and
        // passes; 0x01 there becomes the separator, the salt reads as 222 - 5 = 217 bytes and H no
        // longer matches. With a 222-byte salt there is no padding, so only 0x80 at position 0
        // passes.
        const bool accept =
            position < kDb && (effective == 0 || (position < separator && effective != 0x01));
        Bytes flipped = em;
        flipped[position] ^= mask;
        EXPECT_EQ(PssVerify(flipped.data(), kEm, m_hash.data(), 32), accept ? 0 : 1)
            << "salt " << s_len << " position " << position << " mask " << int{mask};
      }
    }
    // The block stays intact here and the message hash changes instead, one bit in each of its 32
    // bytes in turn.
    for (int position = 0; position < 32; ++position) {
      Bytes other = m_hash;
      other[position] ^= 0x10;
      EXPECT_EQ(PssVerify(em.data(), kEm, other.data(), 32), 1) << "mHash byte " << position;
    }
  }
}

}  // namespace
}  // namespace decryptdll
