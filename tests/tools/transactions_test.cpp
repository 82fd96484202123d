// decryptdll pin, pin-block, decrypt, encrypt and mac: the published PIN
// blocks of ANSI X9.24-1 and X9.24-3, round trips, and cross-checks against
// OpenSSL under the reference keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;

constexpr const char* kPan = "4012345678909";

TEST(ToolPin, X924_1BlocksDecipherTo1234) {
  for (const auto& vector : test::LoadTestVectors("transaction/x9_24_1_pin_blocks.txt")) {
    SCOPED_TRACE(vector.Where());
    const std::string bdk = vector.Get("Bdk"), ksn = vector.Get("Ksn");
    const std::string block = vector.Get("Encrypted");
    // With and without the check digit.
    for (const char* pan : {kPan, "401234567890"}) {
      const ToolRun run =
          RunTool({"pin", "--bdk", bdk, "--ksn", ksn, "--pan", pan, "--block", block});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.Line(), "1234") << pan;
    }
    // The whole PIN field: format 0, length 4, 1234, F fill.
    EXPECT_EQ(
        RunTool({"pin", "--bdk", bdk, "--ksn", ksn, "--pan", kPan, "--block", block, "--field"})
            .Line(),
        "041234FFFFFFFFFF");
    // pin-block builds the published block.
    EXPECT_EQ(
        RunTool({"pin-block", "--bdk", bdk, "--ksn", ksn, "--pan", kPan, "--pin", "1234"}).Line(),
        block);
  }
}

TEST(ToolPin, X924_3StandardBlocksDecipherTo1234) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_FALSE(vectors.empty());
  const std::string bdk = vectors[0].Get("Bdk");
  const std::string id = vectors[0].Get("InitialKeyId");
  int checked = 0;
  for (const auto& vector : vectors) {
    if (!vector.Has("PinBlock")) continue;
    SCOPED_TRACE(vector.Where());
    const std::string ksn = id + vector.Get("Counter");
    const std::vector<std::string> common = {
        "--bdk", bdk, "--ksn", ksn, "--pan", "4111111111111111", "--derivation", "standard"};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
      head.insert(head.end(), common.begin(), common.end());
      head.insert(head.end(), tail.begin(), tail.end());
      return RunTool(head);
    };
    EXPECT_EQ(with({"pin"}, {"--block", vector.Get("PinBlock")}).Line(), "1234");
    EXPECT_EQ(with({"pin"}, {"--block", vector.Get("PinBlock"), "--field"}).Line(),
              "441234AAAAAAAAAA2F69ADDE2E9E7ACE");
    EXPECT_EQ(with({"pin-block"}, {"--pin", "1234", "--fill", "2F69ADDE2E9E7ACE"}).Line(),
              vector.Get("PinBlock"));
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

// A format 4 block built independently: E(K, E(K, PIN field) xor PAN field).
Bytes ReferenceFormat4(const Bytes& key, const std::string& field, const std::string& pan_field) {
  const Bytes inner = ref::AesEcb(key, FromHex(field));
  return ref::AesEcb(key, ref::Xor(inner, FromHex(pan_field)));
}

TEST(ToolPin, AesLibraryBlocksAgainstTheReference) {
  const struct {
    const char* pan;
    const char* pan_field;  // ISO 9564-1 format 4 plain-text PAN field
  } cases[] = {{"4111111111111111", "44111111111111111000000000000000"},
               {"401234567890", "04012345678900000000000000000000"},
               {"1234567", "00000012345670000000000000000000"},
               {"1234567890123456789", "71234567890123456789000000000000"}};
  for (const auto& c : cases) {
    const Bytes bdk = test::RandomBytes(16);
    const Bytes ksn = test::RandomBytes(12);
    const std::string field = "46612345AAAAAAAA" + Hex(test::RandomBytes(8));
    for (const char* initial : {"aes", "tdes"}) {
      SCOPED_TRACE(std::string(c.pan) + " " + initial);
      const Bytes key = std::string(initial) == "aes"
                            ? ref::AesWorkingKey(bdk, ksn, ref::kAesPinUsage)
                            : ref::AesWorkingKeyFrom(ref::Ipek(bdk, ksn), ksn, ref::kAesPinUsage);
      const std::string block = Hex(ReferenceFormat4(key, field, c.pan_field));
      const std::vector<std::string> args = {"pin",    "--bdk",         Hex(bdk), "--ksn",
                                             Hex(ksn), "--pan",         c.pan,    "--block",
                                             block,    "--initial-key", initial};
      EXPECT_EQ(RunTool(args).Line(), "612345");
      std::vector<std::string> field_args = args;
      field_args.push_back("--field");
      EXPECT_EQ(RunTool(field_args).Line(), field);
      // pin-block with the same random half builds the same block.
      EXPECT_EQ(RunTool({"pin-block", "--bdk", Hex(bdk), "--ksn", Hex(ksn), "--pan", c.pan, "--pin",
                         "612345", "--fill", field.substr(16), "--initial-key", initial})
                    .Line(),
                block);
    }
  }
}

TEST(ToolPin, AesKeyWithFormat0Block) {
  // The AES DUKPT PIN key used as a Triple-DES key on a format 0 block.
  const Bytes bdk = test::RandomBytes(16);
  Bytes ksn = test::RandomBytes(12);
  const Bytes key = ref::AesWorkingKey(bdk, ksn, ref::kAesPinUsage);
  const Bytes clear = ref::Xor(FromHex("041234FFFFFFFFFF"), FromHex("0000401234567890"));
  const Bytes block = ref::TdesEcb(key, clear);
  const ToolRun run =
      RunTool({"pin", "--bdk", Hex(bdk), "--ksn", Hex(ksn), "--pan", kPan, "--block", Hex(block)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Line(), "1234");
}

TEST(ToolPinBlock, RoundTripsThroughPin) {
  const char* pans[] = {"4012345678909", "4111111111111111", "123456789012", "5413330089020011",
                        "6011000990139424123"};
  const char* pins[] = {"1234", "0000", "98765", "123456789012"};
  for (const char* pan : pans) {
    for (const char* pin : pins) {
      const std::string bdk = Hex(test::RandomBytes(16));
      for (const std::string& ksn :
           {Hex(test::RandomBytes(8)) + "0001", Hex(test::RandomBytes(12))}) {
        SCOPED_TRACE(ksn + " " + pan + " " + pin);
        const ToolRun block =
            RunTool({"pin-block", "--bdk", bdk, "--ksn", ksn, "--pan", pan, "--pin", pin});
        ASSERT_EQ(block.status, 0) << block.err;
        EXPECT_EQ(block.Line().size(), ksn.size() == 20 ? 16u : 32u);
        EXPECT_EQ(
            RunTool({"pin", "--bdk", bdk, "--ksn", ksn, "--pan", pan, "--block", block.Line()})
                .Line(),
            pin);
      }
    }
  }
  // Two format 4 blocks of the same PIN differ in their random half.
  const std::vector<std::string> args = {
      "pin-block", "--bdk", kBdk,    "--ksn", "123456789012345600000001",
      "--pan",     kPan,    "--pin", "1234"};
  EXPECT_NE(RunTool(args).Line(), RunTool(args).Line());
}

TEST(ToolCrypt, TdesMatchesOpenSslUnderTheDataKey) {
  const Bytes bdk = FromHex(kBdk);
  for (const char* ksn_text :
       {"FFFF9876543210E00001", "FFFF9876543210E00002", "FFFF9876543210E0000F"}) {
    const Bytes ksn = FromHex(ksn_text);
    const Bytes key = ref::DataKey(bdk, ksn);
    for (std::size_t blocks : {1u, 3u, 16u}) {
      const Bytes data = test::RandomBytes(8 * blocks);
      const Bytes iv = test::RandomBytes(8);
      SCOPED_TRACE(std::string(ksn_text) + " " + std::to_string(blocks));
      const ToolRun enc =
          RunTool({"encrypt", "--bdk", kBdk, "--ksn", ksn_text, "--iv", Hex(iv), Hex(data)});
      EXPECT_EQ(enc.status, 0) << enc.err;
      EXPECT_EQ(enc.Line(), Hex(ref::TdesCbc(key, iv, data, true)));
      EXPECT_EQ(RunTool({"decrypt", "--bdk", kBdk, "--ksn", ksn_text, "--iv", Hex(iv), enc.Line()})
                    .Line(),
                Hex(data));
    }
  }
}

TEST(ToolCrypt, AesPadsAndAddsTheLengthTrailer) {
  const Bytes key = ref::DataKey(FromHex(kBdk), FromHex(kKsn1));
  const Bytes data = test::RandomBytes(20);
  const ToolRun enc =
      RunTool({"encrypt", "--bdk", kBdk, "--ksn", kKsn1, "--cipher", "aes", Hex(data)});
  ASSERT_EQ(enc.status, 0) << enc.err;
  const Bytes cipher = FromHex(enc.Line());
  ASSERT_EQ(cipher.size(), 48u);
  const Bytes clear = ref::AesCbc(key, Bytes(16, 0), cipher, false);
  EXPECT_EQ(Hex(test::Slice(clear, 0, 20)), Hex(data));
  EXPECT_EQ(Hex(test::Slice(clear, 20, 12)), std::string(24, '0'));
  EXPECT_EQ(clear[32], 0x10);
  // decrypt takes the whole blocks back.
  EXPECT_EQ(
      RunTool({"decrypt", "--bdk", kBdk, "--ksn", kKsn1, "--cipher", "aes", enc.Line()}).Line(),
      Hex(clear));
}

Bytes Hmac(const Bytes& key, const Bytes& message) {
  uint8_t mac[32];
  unsigned length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac,
       &length);
  return Bytes(mac, mac + length);
}

TEST(ToolMac, HmacSha256UnderTheDukptMacKey) {
  const Bytes bdk = FromHex(kBdk);
  const Bytes tdes_key = FromHex("042666B4918430A368DE9628D03984C9");  // X9.24-1 MAC key, counter 1
  const Bytes aes_ksn = FromHex("123456789012345600000001");
  const Bytes aes_key = ref::AesWorkingKey(bdk, aes_ksn, ref::kAesMacBothUsage);
  for (std::size_t size : {1u, 31u, 64u, 4032u}) {
    const Bytes message = test::RandomBytes(size);
    SCOPED_TRACE(size);
    EXPECT_EQ(RunTool({"mac", "--bdk", kBdk, "--ksn", kKsn1, Hex(message)}).Line(),
              Hex(Hmac(tdes_key, message)));
    EXPECT_EQ(RunTool({"mac", "--bdk", kBdk, "--ksn", Hex(aes_ksn), Hex(message)}).Line(),
              Hex(Hmac(aes_key, message)));
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
