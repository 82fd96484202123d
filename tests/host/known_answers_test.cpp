// Known answers of the whole library, called as a host calls it: through the
// bound exports, so the same cases run against libDecryptDLL.so (linked) and
// against DecryptDLL.dll under Wine (loaded with LoadLibraryA). The answers
// come from the published vectors under tests/data/ that the unit tests
// read too, or from OpenSSL on the same inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "bound_exports.h"
#include "host_harness.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "support/text_packet.h"

namespace host_test {
namespace {

using decryptdll::test::LoadTestVectors;
using decryptdll::test::TestVector;
namespace ref = decryptdll::test::reference;

const Exports& Dll() { return BoundExports(); }

std::string DataFile(const std::string& relative) {
  return std::string(DECRYPTDLL_TEST_DATA_DIR) + "/" + relative;
}

// The self-signed certificate of tests/data/pki/device_key.pem.
std::vector<uint8_t> DeviceCertificate() { return ReadFile(DECRYPTDLL_TEST_DEVICE_CERTIFICATE); }

// A file named by the bytes of |name| exactly as given (the C runtime's
// narrow fopen: on Windows the ANSI code page).
void WriteNamedFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

std::vector<uint8_t> ReadNamedFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t piece[4096];
  std::size_t count = 0;
  while ((count = std::fread(piece, 1, sizeof(piece), file)) > 0) {
    bytes.insert(bytes.end(), piece, piece + count);
  }
  std::fclose(file);
  return bytes;
}

EVP_PKEY* CertificateKey(const std::vector<uint8_t>& der) {
  const unsigned char* cursor = der.data();
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (certificate == nullptr) return nullptr;
  EVP_PKEY* key = X509_get_pubkey(certificate);
  X509_free(certificate);
  return key;
}

// OpenSSL's verdict on an RSA signature over |message| with SHA-256:
// RSASSA-PSS with a 32-byte salt when |pss|, else PKCS #1 v1.5.
bool OpenSslVerifies(EVP_PKEY* key, const std::vector<uint8_t>& message,
                     const std::vector<uint8_t>& signature, bool pss) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* key_context = nullptr;
  bool ok = EVP_DigestVerifyInit(context, &key_context, EVP_sha256(), nullptr, key) == 1;
  if (ok && pss) {
    ok = EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, 32) == 1;
  }
  ok = ok && EVP_DigestVerify(context, signature.data(), signature.size(), message.data(),
                              message.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

std::vector<uint8_t> Sha256(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> digest(32);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// ---------------------------------------------------------------------------
// ANSI X9.24-1 Triple-DES DUKPT.

TEST(KnownAnswers, X9_24_1DataKeysAndDataDecryption) {
  for (const TestVector& v : LoadTestVectors("transaction/x9_24_1_data_keys.txt")) {
    SCOPED_TRACE(v.Where());
    const std::vector<uint8_t> bdk = v.Bytes("Bdk"), ksn = v.Bytes("Ksn");
    const std::vector<uint8_t> data_key = v.Bytes("DataKey");
    Buffer key(16);
    ASSERT_EQ(Dll().CatchCurrentKey(0, ksn.data(), bdk.data(), key.data()), 1);
    EXPECT_EQ(ToHex(key.bytes()), v.Get("DataKey"));

    // Data enciphered by OpenSSL under the published data key comes back.
    const std::vector<uint8_t> clear = decryptdll::test::RandomBytes(48);
    const std::vector<uint8_t> iv = decryptdll::test::RandomBytes(8);
    std::vector<uint8_t> data = ref::TdesCbc(data_key, iv, clear, true);
    Text bdk_text(v.Get("Bdk"));
    ASSERT_EQ(Dll().DecryptDLL(1, bdk_text.c_str(), ksn.data(), 48, data.data(), iv.data()), 1);
    EXPECT_EQ(ToHex(data), ToHex(clear));
    data = ref::TdesCbc(data_key, {}, clear, true);
    ASSERT_EQ(Dll().Data_DecryptDLL(1, ksn.data(), bdk.data(), data.data(), 48), 1);
    EXPECT_EQ(ToHex(data), ToHex(clear));
  }
}

TEST(KnownAnswers, X9_24_1PinBlocks) {
  // ANSI X9.24-1 A.4: PIN 1234, PAN 4012345678909. FormatX applies no
  // check-digit rule: its caller passes the PAN without the check digit.
  Text pan("4012345678909"), pan_without_check_digit("401234567890"), bdk(kTestBdk);
  for (const TestVector& v : LoadTestVectors("dukpt/x9_24_1_pin_blocks.txt")) {
    SCOPED_TRACE(v.Where());
    Text ksn(v.Get("Ksn")), block(v.Get("Encrypted"));
    char pin[16] = {};
    uint32_t pin_length = 0;
    ASSERT_EQ(Dll().Format4_PIN_Block_Decipherment(ksn.c_str(), ksn.length(), bdk.c_str(),
                                                   bdk.length(), pan.c_str(), pan.length(),
                                                   block.c_str(), block.length(), pin, &pin_length),
              1);
    EXPECT_STREQ(pin, "1234");
    EXPECT_EQ(pin_length, 4u);

    char out[16] = {};
    uint32_t out_length = 0;
    ASSERT_EQ(Dll().FormatX_PIN_Block_Decipherment(1, 1, ksn.c_str(), ksn.length(), bdk.c_str(),
                                                   bdk.length(), pan_without_check_digit.c_str(),
                                                   pan_without_check_digit.length(), block.c_str(),
                                                   block.length(), out, &out_length),
              1);
    EXPECT_STREQ(out, "1234");
    EXPECT_EQ(out_length, 4u);
  }
}

// ---------------------------------------------------------------------------
// ANSI X9.24-3 AES DUKPT.

TEST(KnownAnswers, X9_24_3AesDukpt) {
  // The ANSI X9.24-3 supplement: the first block gives the BDK, the initial
  // key ID and the initial key; each further block a counter and, for the
  // first counters, the PIN working key and a format 4 PIN block of PIN 1234
  // and PAN 4111111111111111.
  const std::vector<TestVector> vectors = LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_GT(vectors.size(), 1u);
  const TestVector& head = vectors.front();
  const std::vector<uint8_t> bdk = head.Bytes("Bdk"), initial_key_id = head.Bytes("InitialKeyId");
  std::vector<uint8_t> ksn0 = initial_key_id;
  ksn0.resize(12, 0);
  const std::vector<uint8_t> initial = ref::AesInitialKey(bdk, ksn0, 0x0080);
  EXPECT_EQ(ToHex(initial), head.Get("InitialKey"));
  const std::vector<uint8_t> pan_field = FromHex("44111111111111111000000000000000");
  int pin_blocks = 0;
  for (std::size_t i = 1; i < vectors.size(); ++i) {
    const TestVector& v = vectors[i];
    SCOPED_TRACE(v.Where());
    std::vector<uint8_t> ksn = initial_key_id;
    const std::vector<uint8_t> counter = v.Bytes("Counter");
    ksn.insert(ksn.end(), counter.begin(), counter.end());
    ASSERT_EQ(ksn.size(), 12u);
    if (!v.Has("PinKey") || !v.Has("PinBlock")) continue;
    ++pin_blocks;
    // The reference derivation reproduces the published PIN key on this
    // platform ...
    const std::vector<uint8_t> pin_key = v.Bytes("PinKey");
    EXPECT_EQ(ToHex(ref::AesWorkingKeyAt(initial, ksn, ref::AesCounter(ksn), ref::kAesPinUsage)),
              v.Get("PinKey"));
    // ... and the library's AES deciphers the published format 4 block under
    // it: decipher, add the PAN field, decipher again.
    std::vector<uint8_t> block = v.Bytes("PinBlock");
    ASSERT_EQ(Dll().FIX_DecryptDLL(2, pin_key.data(), block.data(), 16), 1);
    block = ref::Xor(block, pan_field);
    ASSERT_EQ(Dll().FIX_DecryptDLL(2, pin_key.data(), block.data(), 16), 1);
    EXPECT_EQ(ToHex(block), "441234AAAAAAAAAA2F69ADDE2E9E7ACE");

    // The library's AES DUKPT data decryption agrees with the reference
    // derivation for the same KSN.
    const std::vector<uint8_t> clear = decryptdll::test::RandomBytes(64);
    std::vector<uint8_t> data =
        ref::AesCbc(ref::AesWorkingKey(bdk, ksn, ref::kAesDataBothUsage), {}, clear, true);
    ASSERT_EQ(Dll().Data_DecryptDLL(3, ksn.data(), bdk.data(), data.data(), 64), 1);
    EXPECT_EQ(ToHex(data), ToHex(clear));
  }
  EXPECT_GT(pin_blocks, 0);
}

// ---------------------------------------------------------------------------
// MAC, Base64, white list.

TEST(KnownAnswers, DukptMac) {
  const std::vector<uint8_t> message = decryptdll::test::RandomBytes(100);
  Text message_text(ToHex(message));
  for (const TestVector& v : LoadTestVectors("pinblock/dukpt_mac_keys.txt")) {
    SCOPED_TRACE(v.Where());
    Text ksn(v.Get("Ksn")), bdk(v.Get("Bdk"));
    uint8_t mac[32] = {};
    uint32_t mac_length = 0;
    ASSERT_EQ(Dll().MacDataAlgrithm(ksn.c_str(), ksn.length(), bdk.c_str(), bdk.length(),
                                    message_text.c_str(), message_text.length(), mac, &mac_length),
              1);
    EXPECT_EQ(mac_length, 32u);
    EXPECT_EQ(ToHex(mac, 32), ToHex(OpenSslHmacSha256(v.Bytes("MacKey"), message)));
  }
}

TEST(KnownAnswers, Base64Rfc4648) {
  for (const TestVector& v : LoadTestVectors("host/base64_rfc4648.txt")) {
    SCOPED_TRACE(v.Where());
    const std::string text = v.Get("Text"), base64 = v.Get("Base64");
    std::vector<char> encoded(base64.size() + 5, '\x5A');
    ASSERT_EQ(
        Dll().EncodeTo64FromBits(encoded.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<int32_t>(text.size())),
        1);
    EXPECT_STREQ(encoded.data(), base64.c_str());

    // (An empty text is not Base64 to the decoder, which refuses it.)
    if (base64.empty()) continue;
    Text in(base64);
    std::vector<uint8_t> decoded(text.size() + 4, 0x5A);
    EXPECT_EQ(Dll().DecodeFrom64ToBits(decoded.data(), in.c_str(), 0), text.size());
    EXPECT_EQ(
        std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(text.size())),
        text);
  }
}

TEST(KnownAnswers, WhiteListDer) {
  for (const TestVector& v : LoadTestVectors("whitelist/binblob_der.txt")) {
    SCOPED_TRACE(v.Where());
    std::string list = v.Get("Text");
    if (list.size() >= 2 && list.front() == '"' && list.back() == '"') {
      list = list.substr(1, list.size() - 2);
    }
    BoundMessageLog log;
    Text text(list);
    std::vector<uint8_t> der(1024, 0);
    uint32_t der_length = 0;
    ASSERT_EQ(Dll().PackWhiteListASN_1(text.c_str(), text.length(), der.data(), &der_length), 1);
    der.resize(der_length);
    EXPECT_EQ(ToHex(der), ToHex(v.Bytes("Der")));
  }
}

// ---------------------------------------------------------------------------
// Injection packets.

TEST(KnownAnswers, InitialKeyInjectionPackets) {
  std::string status_packet;
  for (const TestVector& v : LoadTestVectors("device/text_packets.txt")) {
    if (v.Get("Kind") == "status") status_packet = v.Get("Packet");
  }
  ASSERT_FALSE(status_packet.empty());
  for (const TestVector& v : LoadTestVectors("device/text_packets.txt")) {
    if (v.Get("Kind") != "dukpt") continue;
    SCOPED_TRACE(v.Where());
    Text ksn(v.Get("KsnText")), bdk(v.Get("BdkText"));
    Buffer status(15), ksn_packet(35), key_packet(59);
    ASSERT_EQ(Dll().LoadDukptKey(ksn.c_str(), bdk.c_str(), status.data(), ksn_packet.data(),
                                 key_packet.data()),
              1);
    EXPECT_EQ(ToHex(status.bytes()), ToHex(FromHex(status_packet)));
    // The device's view: each packet's frame holds a load message whose
    // digits are the KSN and the IPEK (the published one where the vector
    // has it, the reference derivation always).
    const auto ksn_inner = decryptdll::test::DecodeTextPacket(ksn_packet.data(), 35);
    const auto key_inner = decryptdll::test::DecodeTextPacket(key_packet.data(), 59);
    ASSERT_TRUE(ksn_inner && key_inner);
    const std::string ksn_message(ksn_inner->begin(), ksn_inner->end());
    const std::string key_message(key_inner->begin(), key_inner->end());
    EXPECT_NE(ksn_message.find(v.Get("KsnDigits")), std::string::npos);
    std::vector<uint8_t> ksn10 = FromHex(v.Get("KsnDigits"));
    ksn10.resize(10, 0);
    const std::string ipek = ToHex(ref::Ipek(FromHex(v.Get("BdkText").substr(0, 32)), ksn10));
    EXPECT_NE(key_message.find(ipek), std::string::npos);
    if (v.Has("IpekDigits")) {
      EXPECT_EQ(ipek, v.Get("IpekDigits"));
    }
  }
}

// ---------------------------------------------------------------------------
// Public-key services.

TEST(KnownAnswers, RefreshTokenPssSignatureVerifiesWithTheCertificateKey) {
  const std::vector<uint8_t> certificate = DeviceCertificate();
  EVP_PKEY* key = CertificateKey(certificate);
  ASSERT_NE(key, nullptr);
  const std::vector<uint8_t> value = decryptdll::test::RandomBytes(16);
  std::vector<uint8_t> signature(256, 0);
  uint32_t length = 0;
  Text key_path(DataFile("pki/device_key.pem"));
  ASSERT_EQ(Dll().signDataToDeviceForRefreshToken(key_path.c_str(), value.data(), signature.data(),
                                                  &length),
            1);
  EXPECT_EQ(length, 256u);
  EXPECT_TRUE(OpenSslVerifies(key, value, signature, true));
  EXPECT_EQ(Dll().verifyHostDataForRefreshToken(value.data(), 16, certificate.data(),
                                                static_cast<int32_t>(certificate.size()),
                                                signature.data()),
            1);
  signature[100] ^= 0x01;
  EXPECT_EQ(Dll().verifyHostDataForRefreshToken(value.data(), 16, certificate.data(),
                                                static_cast<int32_t>(certificate.size()),
                                                signature.data()),
            0);
  EVP_PKEY_free(key);
}

TEST(KnownAnswers, FirmwareSigningOfAFileNamedInTheHostsCodePage) {
  // Every path is the host's byte string: "\xC3\xA9" is two characters of
  // the ANSI code page on Windows (and the UTF-8 of one elsewhere); a
  // library that reinterpreted the bytes would open another name.
  TempDir dir;
  const std::string base = dir.path().string() + "/";
  const std::string firmware = base + "firmware-\xC3\xA9.bin";
  const std::string key_file = base + "key-\xC3\xA9.pem";
  const std::string signature_file = base + "signature-\xC3\xA9.bin";
  const std::vector<uint8_t> image = decryptdll::test::RandomBytes(70000);
  WriteNamedFile(firmware, image);
  WriteNamedFile(key_file, ReadFile(DataFile("pki/device_key.pem")));
#if defined(_WIN32)
  // A decoy under the name the same bytes spell in UTF-8 ("key-\u00E9.pem"):
  // a reader that took the path as UTF-8 would open it and find no key.
  {
    wchar_t wide[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, key_file.c_str(), -1, wide, MAX_PATH), 0);
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
    std::FILE* decoy = _wfopen(wide, L"wb");
    ASSERT_NE(decoy, nullptr);
    std::fputs("not a key\n", decoy);
    std::fclose(decoy);
  }
#endif

  BoundMessageLog log;
  Text firmware_path(firmware), key_path(key_file), signature_path(signature_file);
  ASSERT_EQ(
      Dll().Sign_FirmwareCode(firmware_path.c_str(), key_path.c_str(), signature_path.c_str()), 1);
  std::string hash_text;
  for (uint8_t byte : Sha256(image)) hash_text += ToHex(&byte, 1) + " ";
  EXPECT_EQ(log.texts(), (std::vector<std::string>{hash_text, "OK!", "Sign_SUCCESS"}));

  const std::vector<uint8_t> signature = ReadNamedFile(signature_file);
  ASSERT_EQ(signature.size(), 256u);
  EVP_PKEY* key = CertificateKey(DeviceCertificate());
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(OpenSslVerifies(key, image, signature, false));
  EVP_PKEY_free(key);
}

TEST(KnownAnswers, ApplinkTableIsStable) {
  void** first = Dll().OPENSSL_Applink();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Dll().OPENSSL_Applink(), first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first[0]), 22u);
}

}  // namespace
}  // namespace host_test
