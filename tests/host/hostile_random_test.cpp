// A seeded random loop over the text- and byte-taking exports: random texts
// (hex digits, letters, separators, control and high bytes), random counts
// around and beyond the text lengths, random certificate and key bytes. Every
// call gets output buffers of exactly the documented size; a refusal must
// leave them as they were, a success must meet the export's output rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"
#include "support/test_vectors.h"

namespace host_test {
namespace {

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool OneIn(int n) { return Int(0, n - 1) == 0; }

  // A text of |length| characters: half the time hex digits only, otherwise
  // mostly hex digits with other characters among them.
  std::string TextOf(int length) {
    static constexpr char kHex[] = "0123456789ABCDEFabcdef";
    static constexpr char kOther[] = " :-GgZz+/=\r\n\t.,\x7f\x80\xa0\xfe\xff";
    const bool clean = OneIn(2);
    std::string text;
    for (int i = 0; i < length; ++i) {
      if (clean || Int(0, 9) < 8) {
        text.push_back(kHex[Int(0, sizeof(kHex) - 2)]);
      } else {
        text.push_back(kOther[Int(0, sizeof(kOther) - 2)]);
      }
    }
    return text;
  }
  std::string Digits(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>('0' + Int(0, 9)));
    return text;
  }
  // A text whose length is near one of |lengths|.
  std::string TextNear(std::initializer_list<int> lengths) {
    const int base = *(lengths.begin() + Int(0, static_cast<int>(lengths.size()) - 1));
    return TextOf(std::max(0, OneIn(2) ? base : base + Int(-2, 2)));
  }
  // A count: usually the text length, sometimes shorter, longer, negative or
  // extreme.
  int32_t CountFor(const Text& text) {
    switch (Int(0, 7)) {
      case 0:
        return Int(0, text.length());
      case 1:
        return text.length() + Int(1, 50);
      case 2:
        return -Int(1, 50);
      case 3:
        return OneIn(2) ? INT_MAX : INT_MIN;
      default:
        return text.length();
    }
  }
  void Fill(Buffer& buffer) {
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(Int(0, 255));
  }

 private:
  std::mt19937 engine_;
};

// A PIN result: NUL-terminated within the buffer, as long as reported and
// |fewest| to |most| characters: decimal digits for a PIN (at most 12), hex
// digits for a whole PIN field.
void ExpectPinText(const Buffer& out, uint32_t length, std::size_t fewest, std::size_t most) {
  const auto& bytes = out.bytes();
  const auto nul = std::find(bytes.begin(), bytes.end(), 0);
  ASSERT_NE(nul, bytes.end());
  EXPECT_EQ(static_cast<std::size_t>(nul - bytes.begin()), length);
  EXPECT_GE(length, fewest);
  EXPECT_LE(length, most);
  for (auto it = bytes.begin(); it != nul; ++it) {
    if (most <= 12) {
      EXPECT_TRUE(std::isdigit(*it)) << int(*it);
    } else {
      EXPECT_TRUE(std::isxdigit(*it)) << int(*it);
    }
  }
}

// Four texts and their counts, built well formed and then mutated.
struct Texts {
  std::string text[4];
  int32_t count[4];
};

// Spoils the texts of |t| at random: a text lengthened or shortened, a
// character replaced, a count changed (shorter, beyond the text, negative or
// extreme). Zero to two mutations, so the well-formed path stays common.
void Mutate(Random& random, Texts& t) {
  static constexpr char kOther[] = " :-GgZz+/=\r\n\t.,\x7f\x80\xa0\xfe\xff";
  for (int n = random.Int(0, 2); n > 0; --n) {
    const int which = random.Int(0, 3);
    std::string& text = t.text[which];
    switch (random.Int(0, 3)) {
      case 0:
        text =
            text.substr(0, static_cast<std::size_t>(random.Int(0, static_cast<int>(text.size()))));
        break;
      case 1:
        text += random.TextOf(random.Int(1, 6));
        break;
      case 2:
        if (!text.empty()) {
          text[static_cast<std::size_t>(random.Int(0, static_cast<int>(text.size()) - 1))] =
              kOther[random.Int(0, sizeof(kOther) - 2)];
        }
        break;
      default: {
        Text sized(text);
        t.count[which] = random.CountFor(sized);
        continue;
      }
    }
    t.count[which] = static_cast<int32_t>(text.size());
  }
}

Texts WellFormed(Random& random, int ksn_digits, int text3_digits, int pan_digits,
                 int text7_digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [&](int n) {
    std::string h;
    for (int i = 0; i < n; ++i) h.push_back(kHex[random.Int(0, 15)]);
    return h;
  };
  Texts t{{hex(ksn_digits), hex(text3_digits), random.Digits(pan_digits), hex(text7_digits)},
          {ksn_digits, text3_digits, pan_digits, text7_digits}};
  return t;
}

// ISO 9564-1 format 4 PAN field of |pan| (at most 19 digits): the length
// indicator (digits beyond 12), the PAN, zero fill; a shorter PAN is
// right-justified in 12 digits with indicator 0.
std::vector<uint8_t> Format4PanField(const std::string& pan) {
  std::string text = pan.size() >= 12 ? std::to_string(pan.size() - 12) + pan
                                      : "0" + std::string(12 - pan.size(), '0') + pan;
  text.resize(32, '0');
  return FromHex(text);
}

// A genuine AES DUKPT format 4 block of a random PIN under |bdk|, |ksn| and
// |pan| as the library derives its PIN key for |method| (1: from the
// Triple-DES IPEK, else the AES initial key), or empty for a PAN the library
// does not take.
std::string GenuineFormat4Block(Random& random, int32_t method, const std::string& bdk_text,
                                const std::string& ksn_text, const std::string& pan) {
  namespace ref = decryptdll::test::reference;
  if (pan.size() > 19) return "";
  const auto bdk = FromHex(bdk_text);
  const auto ksn = FromHex(ksn_text);
  const auto key = method == 1 ? ref::AesWorkingKeyFrom(ref::Ipek(bdk, ksn), ksn, ref::kAesPinUsage)
                               : ref::AesWorkingKey(bdk, ksn, ref::kAesPinUsage);
  const int pin_digits = random.Int(4, 12);
  std::string field = "4";
  field += "0123456789ABC"[pin_digits];
  field += random.Digits(pin_digits);
  field.resize(16, 'A');
  while (field.size() < 32) field += "0123456789ABCDEF"[random.Int(0, 15)];  // random half
  const auto inner = ref::AesEcb(key, FromHex(field));
  return ToHex(ref::AesEcb(key, ref::Xor(inner, Format4PanField(pan))));
}

TEST(HostileRandom, PinBlockExports) {
  MessageLog log;
  Random random(0x5EED0001);
  int accepted[3] = {0, 0, 0};
  const auto x924_blocks = decryptdll::test::LoadTestVectors("pinblock/pin_block_format0.txt");
  for (int i = 0; i < 1200; ++i) {
    const int pan_digits = random.Int(0, 20);
    const int32_t method = random.Int(-1, 2);
    int32_t type = random.Int(1, 2);
    if (random.OneIn(8)) type = random.OneIn(2) ? random.Int(-5, 0) : random.Int(3, 1000);
    Texts t;
    switch (i % 3) {
      case 0:
        switch (random.Int(0, 2)) {
          case 0:  // format 4: KSN 24, block, PAN, BDK
            t = WellFormed(random, 24, 32, pan_digits, 32);
            break;
          case 1:  // AES DUKPT format 0: KSN 24, BDK, PAN, block 16
            t = WellFormed(random, 24, 32, pan_digits, 16);
            break;
          default:  // Triple-DES DUKPT: KSN 20, BDK, PAN, block 16
            t = WellFormed(random, 20, 32, pan_digits, 16);
            break;
        }
        break;
      case 1:
        t = WellFormed(random, type == 1 ? 20 : 24, 32, pan_digits, type == 1 ? 16 : 32);
        break;
      default:
        t = WellFormed(random, 24, 32, pan_digits, 32);
        if (random.OneIn(6))
          type = 1;
        else if (type == 1)
          type = 2;
        break;
    }
    // Half the well-formed inputs carry a genuine block (the ANSI X9.24-1
    // example for Triple-DES, a block made with the reference for AES), so
    // that the deciphering paths give PINs and not only refusals of noise.
    if (random.OneIn(2)) {
      const auto& example = x924_blocks[static_cast<std::size_t>(
          random.Int(0, static_cast<int>(x924_blocks.size()) - 1))];
      const bool tdes = (i % 3 == 0 && t.text[0].size() == 20) || (i % 3 == 1 && type == 1);
      const bool aes_case_a = i % 3 == 0 && t.text[0].size() == 24 && t.text[3].size() == 32;
      const bool aes_type_2 = i % 3 != 0 && type == 2;
      if (tdes) {
        t.text[0] = example.Get("KSN");
        t.text[1] = kTestBdk;
        t.text[2] = i % 3 == 0 ? "4012345678909" : "401234567890";
        t.text[3] = example.Get("Block");
      } else if (aes_case_a) {
        t.text[1] = GenuineFormat4Block(random, 0, t.text[3], t.text[0], t.text[2]);
      } else if (aes_type_2) {
        t.text[3] = GenuineFormat4Block(random, method, t.text[1], t.text[0], t.text[2]);
      }
      for (int k = 0; k < 4; ++k) t.count[k] = static_cast<int32_t>(t.text[k].size());
    }
    Mutate(random, t);
    Text ksn(t.text[0]), text3(t.text[1]), pan(t.text[2]), text7(t.text[3]);
    uint32_t length = 0xDEADBEEF;
    const bool digits_only = t.text[2].find_first_not_of("0123456789") == std::string::npos;
    switch (i % 3) {
      case 0: {
        Buffer out(16);
        const int32_t result = Format4_PIN_Block_Decipherment(
            ksn.c_str(), t.count[0], text3.c_str(), t.count[1], pan.c_str(), t.count[2],
            text7.c_str(), t.count[3], out.chars(), &length);
        if (result == 1) {
          ++accepted[0];
          ExpectPinText(out, length, 4, 12);
        } else {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(out.Untouched());
          EXPECT_EQ(length, 0xDEADBEEFu);
        }
        break;
      }
      case 1: {
        Buffer out(16);
        const int32_t result = FormatX_PIN_Block_Decipherment(
            method, type, ksn.c_str(), t.count[0], text3.c_str(), t.count[1], pan.c_str(),
            t.count[2], text7.c_str(), t.count[3], out.chars(), &length);
        if (result == 1) {
          ++accepted[1];
          EXPECT_TRUE(digits_only);
          ExpectPinText(out, length, 4, 12);
        } else {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(out.Untouched());
          EXPECT_EQ(length, 0xDEADBEEFu);
        }
        break;
      }
      default: {
        Buffer out(33);
        const int32_t result = AES_DUPKT_PIN_Block_Decipher(
            method, type, ksn.c_str(), t.count[0], text3.c_str(), t.count[1], pan.c_str(),
            t.count[2], text7.c_str(), t.count[3], out.chars(), &length);
        if (result == 1) {
          ++accepted[2];
          EXPECT_EQ(type, 2);
          ExpectPinText(out, length, 32, 32);
          EXPECT_EQ(out[0], '4');
        } else {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(out.Untouched());
          EXPECT_EQ(length, 0xDEADBEEFu);
        }
        break;
      }
    }
    if (HasFailure()) FAIL() << "iteration " << i;
  }
  // The generator reaches the deciphering paths, not only the refusals.
  for (int count : accepted) EXPECT_GT(count, 20);
}

TEST(HostileRandom, MacAndWhiteList) {
  MessageLog log;
  Random random(0x5EED0002);
  int macs = 0, lists = 0;
  for (int i = 0; i < 600; ++i) {
    Texts t = WellFormed(random, random.OneIn(2) ? 20 : 24, 32, 0, 2 * random.Int(1, 40));
    if (random.OneIn(3)) t.text[3] = "  " + t.text[3].substr(0, 2) + " " + t.text[3].substr(2);
    t.count[3] = static_cast<int32_t>(t.text[3].size());
    Mutate(random, t);
    Text ksn(t.text[0]), bdk(t.text[1]), message(t.text[3]);
    Buffer mac(32);
    uint32_t mac_length = 0xDEADBEEF;
    const int32_t result = MacDataAlgrithm(ksn.c_str(), t.count[0], bdk.c_str(), t.count[1],
                                           message.c_str(), t.count[3], mac.data(), &mac_length);
    if (result == 1) {
      ++macs;
      EXPECT_EQ(mac_length, 32u);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(mac.Untouched());
      EXPECT_EQ(mac_length, 0xDEADBEEFu);
    }
    if (HasFailure()) FAIL() << "MAC iteration " << i;
  }
  for (int i = 0; i < 300; ++i) {
    const int records = random.Int(0, 4);
    std::string list;
    for (int r = 0; r < records; ++r) {
      list += random.OneIn(4) ? random.TextOf(12) : random.Digits(12);
      if (random.OneIn(3)) list += ' ';
    }
    if (random.OneIn(4)) list += random.TextOf(random.Int(1, 11));
    Text text(list);
    Buffer out(1024);
    uint32_t out_length = 0xDEADBEEF;
    const int32_t result =
        PackWhiteListASN_1(text.c_str(), random.CountFor(text), out.data(), &out_length);
    if (result == 1) {
      ++lists;
      EXPECT_LE(out_length, 1024u);
      EXPECT_GE(out_length, 2u);
      EXPECT_EQ(out[0], 0x30);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(out.Untouched());
      EXPECT_EQ(out_length, 0xDEADBEEFu);
    }
    if (HasFailure()) FAIL() << "white list iteration " << i;
  }
  EXPECT_GT(macs, 5);
  EXPECT_GT(lists, 5);
}

TEST(HostileRandom, KeyLoadTexts) {
  // Short texts are the common case here: each accepted load waits 100 ms.
  Random random(0x5EED0003);
  for (int i = 0; i < 150; ++i) {
    Text ksn(random.TextOf(random.Int(0, 17))), bdk(random.TextOf(random.Int(0, 33)));
    Buffer status(15), ksn_packet(35), key_packet(59);
    const uint8_t result =
        LoadDukptKey(ksn.c_str(), bdk.c_str(), status.data(), ksn_packet.data(), key_packet.data());
    const bool accepted = ksn.length() >= 16 && bdk.length() >= 32;
    EXPECT_EQ(result, accepted ? 1 : 0);
    EXPECT_EQ(status.Untouched(), !accepted);
    EXPECT_EQ(key_packet.Untouched(), !accepted);

    Text key(random.TextOf(random.Int(20, 30)));
    const int32_t prefix = random.OneIn(2) ? random.Int(-70000, 140000) : random.Int(0, 65535);
    Buffer status2(15), key_packet2(59);
    const bool master_accepted = key.length() >= 28 && prefix >= 0 && prefix <= 65535;
    if (master_accepted && !random.OneIn(8)) continue;  // keep the waits few
    EXPECT_EQ(LoadMasterKeyVask(prefix, key.c_str(), status2.data(), key_packet2.data()),
              master_accepted ? 1 : 0);
    EXPECT_EQ(key_packet2.Untouched(), !master_accepted);
    if (HasFailure()) FAIL() << "iteration " << i;
  }
}

TEST(HostileRandom, BytesExports) {
  MessageLog log;
  Random random(0x5EED0004);
  for (int i = 0; i < 400; ++i) {
    // Base64 texts decoded into a buffer of the limit.
    const int room = random.Int(1, 12);
    Text text(random.OneIn(2) ? random.TextOf(random.Int(0, 24)) : [&] {
      static constexpr char kAlphabet[] =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
      std::string t;
      for (int n = random.Int(0, 6) * 4; n > 0; --n) t.push_back(kAlphabet[random.Int(0, 64)]);
      return t;
    }());
    Buffer decoded(static_cast<std::size_t>(room));
    const uint8_t count = DecodeFrom64ToBits(decoded.data(), text.c_str(), room);
    EXPECT_TRUE(count == 0xFF || count <= room) << text.c_str();

    // Master/session-key PIN blocks: random key and account texts.
    Text key(random.TextOf(random.Int(0, 40))), account(random.TextOf(random.Int(0, 20)));
    Buffer block(8), out(8);
    random.Fill(block);
    const uint8_t mksk = MKSKDecryptTDES(key.c_str(), account.data(), 0, block.data(), out.data());
    EXPECT_EQ(mksk, key.length() >= 32 && account.length() >= 16 ? 1 : 0);
    if (mksk == 0) {
      EXPECT_TRUE(out.Untouched());
    }

    // DUKPT data with random BDK texts, KSNs and lengths within the buffer.
    Text bdk(random.TextOf(random.Int(0, 40)));
    Buffer ksn(10), iv(16), data(64);
    random.Fill(ksn);
    const int32_t type = random.Int(0, 3);
    const int32_t length = random.OneIn(5) ? -random.Int(0, 100) : random.Int(0, 48);
    const uint8_t result =
        random.OneIn(2) ? DecryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), iv.data())
                        : EncryptDLL(type, bdk.c_str(), ksn.data(), length, data.data(), iv.data());
    EXPECT_LE(result, 2);
    if (result != 1) {
      EXPECT_TRUE(data.Untouched());
    }

    // Fixed-key decryption of random lengths around the limit.
    Buffer fix_key(16), fix_data(1024);
    const uint32_t fix_length = static_cast<uint32_t>(random.Int(0, 1100));
    const uint8_t fixed =
        FIX_DecryptDLL(random.Int(-1, 3), fix_key.data(), fix_data.data(), fix_length);
    EXPECT_EQ(fixed, fix_length <= 1024 ? 1 : 0);
    if (HasFailure()) FAIL() << "iteration " << i;
  }
}

TEST(HostileRandom, CertificatesAndPackedKeys) {
  Random random(0x5EED0005);
  for (int i = 0; i < 300; ++i) {
    // Random DER, sometimes with a certificate-like header.
    Buffer der(static_cast<std::size_t>(random.Int(1, 400)));
    random.Fill(der);
    if (random.OneIn(2) && der.size() > 4) {
      der[0] = 0x30;
      der[1] = 0x82;
      der[2] = static_cast<uint8_t>((der.size() - 4) >> 8);
      der[3] = static_cast<uint8_t>(der.size() - 4);
    }
    const int32_t capacity = random.Int(-2, 80);
    Buffer out(static_cast<std::size_t>(std::max(capacity, 1)));
    int32_t io = capacity;
    const int32_t result = getX509CertificationSubjectName(
        der.data(), static_cast<int32_t>(der.size()), out.chars(), &io);
    if (result == 0) {
      EXPECT_EQ(io, capacity);
    }

    Buffer data(16), signature(256);
    random.Fill(signature);
    EXPECT_EQ(verifyHostDataForRefreshToken(data.data(), 16, der.data(),
                                            static_cast<int32_t>(der.size()), signature.data()),
              0);
    if (HasFailure()) FAIL() << "iteration " << i;
  }
  // Random packed keys: whatever OpenSSL makes of them, the output stays in
  // its 512 or 256 bytes and a refused call leaves it cleared or untouched.
  for (int i = 0; i < 20; ++i) {
    Buffer key(1152), data(32), in(256), out(512), out256(256);
    random.Fill(key);
    random.Fill(in);
    if (RSA_PSS_Encrypt(key.data(), 1152, data.data(), 32, out.data(), 512) == 0) {
      EXPECT_TRUE(out.Untouched() || std::all_of(out.bytes().begin(), out.bytes().end(),
                                                 [](uint8_t b) { return b == 0; }));
    }
    if (RSA_PSS_Decrypt(key.data(), 1152, in.data(), 256, out256.data(), 256) == 0) {
      EXPECT_TRUE(out256.Untouched() || std::all_of(out256.bytes().begin(), out256.bytes().end(),
                                                    [](uint8_t b) { return b == 0; }));
    }
  }
}

}  // namespace
}  // namespace host_test
