// decrypt --cipher aes --strip undoes encrypt --cipher aes: the trailer block
// EncryptDLL adds (16 and fifteen zero bytes, the data being zero-filled to
// whole blocks before it) is checked and removed, and --length cuts the zero
// fill. The ciphertext is checked against OpenSSL's AES-128-CBC under the
// published ANSI X9.24-1 data key of the KSN.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// AES-128-CBC with OpenSSL, no padding of its own.
Bytes AesCbc(const Bytes& key, const Bytes& iv, const Bytes& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 16);
  int length = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())),
            1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(ToolStrip, DecryptStripUndoesEncryptForEveryLength) {
  const auto vectors = test::LoadTestVectors("transaction/x9_24_1_data_keys.txt");
  ASSERT_GE(vectors.size(), 2u);
  for (const auto& vector : {vectors[0], vectors[1]}) {
    SCOPED_TRACE(vector.Where());
    const std::string bdk = vector.Get("Bdk"), ksn = vector.Get("Ksn");
    const Bytes key = FromHex(vector.Get("DataKey"));
    for (const std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
      SCOPED_TRACE(length);
      const Bytes data = test::RandomBytes(length);
      const Bytes iv = test::RandomBytes(16);
      const std::vector<std::string> keys = {"--cipher", "aes", "--bdk", bdk,
                                             "--ksn",    ksn,   "--iv",  Hex(iv)};
      std::vector<std::string> encrypt = {"encrypt"};
      encrypt.insert(encrypt.end(), keys.begin(), keys.end());
      encrypt.push_back(Hex(data));
      const ToolRun sealed = RunTool(encrypt);
      ASSERT_EQ(sealed.status, 0) << sealed.err;
      // The data zero-filled to whole blocks, then the trailer block.
      Bytes padded = data;
      padded.resize((length + 15) / 16 * 16, 0);
      Bytes trailer(16, 0);
      trailer[0] = 16;
      padded.insert(padded.end(), trailer.begin(), trailer.end());
      EXPECT_EQ(sealed.Line(), Hex(AesCbc(key, iv, padded)));

      std::vector<std::string> decrypt = {"decrypt", "--strip"};
      decrypt.insert(decrypt.end(), keys.begin(), keys.end());
      decrypt.push_back(sealed.Line());
      // --strip alone: the data and its zero fill.
      const ToolRun stripped = RunTool(decrypt);
      EXPECT_EQ(stripped.status, 0) << stripped.err;
      EXPECT_EQ(stripped.Line(), Hex(padded.data(), padded.size() - 16));
      // With --length: the original bytes.
      decrypt.insert(decrypt.begin() + 1, {"--length", std::to_string(length)});
      const ToolRun original = RunTool(decrypt);
      EXPECT_EQ(original.status, 0) << original.err;
      EXPECT_EQ(original.Line(), Hex(data));
    }
  }
}

TEST(ToolStrip, RefusesWhatIsNoTrailerOrNoZeroFill) {
  const std::string bdk = kBdk, ksn = kKsn1;
  const std::string sealed =
      RunTool({"encrypt", "--cipher", "aes", "--bdk", bdk, "--ksn", ksn, "48656C6C6F"}).Line();
  ASSERT_EQ(sealed.size(), 64u);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      // Another KSN: the last block is no trailer.
      {{"decrypt", "--cipher", "aes", "--strip", "--bdk", bdk, "--ksn", "FFFF9876543210E00002",
        sealed},
       1,
       "the last block does not decrypt to the trailer block"},
      // The last block alone, without the block it chains from.
      {{"decrypt", "--cipher", "aes", "--strip", "--bdk", bdk, "--ksn", ksn, sealed.substr(32)},
       1,
       "the last block does not decrypt to the trailer block"},
      {{"decrypt", "--strip", "--bdk", bdk, "--ksn", ksn, "0102030405060708"},
       2,
       "--strip: removes the trailer block of --cipher aes"},
      {{"decrypt", "--cipher", "aes", "--strip", "--bdk", bdk, "--ksn", ksn, ""},
       2,
       "DATA: 0 bytes; --strip expects at least the 16-byte trailer block"},
      // "Hello" is 5 bytes: 4 would cut a byte that is no zero fill.
      {{"decrypt", "--cipher", "aes", "--strip", "--length", "4", "--bdk", bdk, "--ksn", ksn,
        sealed},
       2,
       "--length: byte 5 of the decrypted data is not zero fill"},
      {{"decrypt", "--cipher", "aes", "--strip", "--length", "17", "--bdk", bdk, "--ksn", ksn,
        sealed},
       2,
       "--length: '17'; expected a whole number from 0 to 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Triple-DES: --length cuts the zero fill of the last 8-byte block.
  const std::string tdes = RunTool({"encrypt", "--bdk", bdk, "--ksn", ksn, "48656C6C6F"}).Line();
  ASSERT_EQ(tdes.size(), 16u);
  EXPECT_EQ(RunTool({"decrypt", "--length", "5", "--bdk", bdk, "--ksn", ksn, tdes}).Line(),
            "48656C6C6F");
}

}  // namespace
}  // namespace decryptdll::tool_test
