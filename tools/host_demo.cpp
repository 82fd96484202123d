// host_demo: the calls a payment host makes against libDecryptDLL.so in one
// session, with the ANSI X9.24-1 test BDK and KSN. It prints every input, then
// each result beside the value it must equal (the published ANSI X9.24-1
// values, or OpenSSL's answer where the standard publishes none), marks each
// "matches" or "DIFFERS", and exits non-zero if anything differs.
//   1. derive the initial key and build the packets that load it into a PIN pad,
//   2. take the pad's current data key and decipher the card data it sent,
//   3. decipher the PIN block of the transaction into the clear PIN,
//   4. compute the MAC of the transaction message,
//   5. pack the card-range white list sent to the reader.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kBdkText[] = "0123456789ABCDEFFEDCBA9876543210";
constexpr char kKsnText[] = "FFFF9876543210E00001";
constexpr char kPan[] = "4012345678909";
constexpr char kPinBlock[] = "1B9C1845EB993A7A";
constexpr char kTrack[] = ";4012345678909=25121010000000000000?";
constexpr char kMessage[] = "0200 3238000000C00000 000000001000 1231095959";
constexpr char kWhiteList[] = "454757454757 401234401299";

// ANSI X9.24-1:2009 A.4 published values for the BDK and KSN above.
constexpr char kPublishedIpek[] = "6AC292FAA1315B4D858AB3A3D7D5933A";
constexpr char kPublishedDataKey[] = "448D3F076D8304036A55A3D7E0055A78";
constexpr char kPublishedPinKey[] = "042666B49184CF5C68DE9628D0397B36";
constexpr char kPublishedMacKey[] = "042666B4918430A368DE9628D03984C9";
constexpr char kPublishedClearPinBlock[] = "041274EDCBA9876F";  // PIN 1234, PAN above
constexpr char kPublishedPin[] = "1234";

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const uint8_t* data, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Operator messages arrive while a call runs; they are printed under the
// call's result line.
std::vector<std::string> pending_messages;

int DECRYPTDLL_CALL RecordMessage(void*, const char* text, const char* caption, unsigned int) {
  pending_messages.push_back(std::string("message \"") + caption + "\": " + text);
  return 1;  // OK
}

class Session {
 public:
  // Prints the call's result: 1 means the export did its work, 0 that it
  // refused; the operator messages it raised follow.
  bool Call(const char* what, int result) {
    std::printf("%s -> %d (%s)\n", what, result, result == 1 ? "done" : "refused");
    for (const std::string& message : pending_messages) std::printf("    %s\n", message.c_str());
    pending_messages.clear();
    if (result != 1) ++differences_;
    return result == 1;
  }

  void Value(const char* label, const std::string& value) {
    std::printf("    %-20s %s\n", label, value.c_str());
  }

  void Compare(const char* label, const std::string& value, const std::string& expected,
               const char* source) {
    const bool same = value == expected;
    std::printf("    %-20s %s  %s %s\n", label, value.c_str(), same ? "matches" : "DIFFERS from",
                source);
    if (!same) {
      std::printf("    %-20s %s\n", "expected", expected.c_str());
      ++differences_;
    }
  }

  int differences() const { return differences_; }

 private:
  int differences_ = 0;
};

Bytes OpenSslTdesCbcEncrypt(const Bytes& key16, const Bytes& clear) {
  Bytes out(clear.size() + 8);
  const uint8_t iv[8] = {};
  int length = 0, final_length = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede_cbc(), nullptr, key16.data(), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &length, clear.data(), static_cast<int>(clear.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + length, &final_length);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(length + final_length));
  return out;
}

Bytes OpenSslHmacSha256(const Bytes& key, const Bytes& message) {
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac,
       &length);
  return Bytes(mac, mac + length);
}

void PrintInputs() {
  std::printf("Inputs (the ANSI X9.24-1 worked example)\n");
  std::printf("    %-20s %s\n", "BDK", kBdkText);
  std::printf("    %-20s %s (counter 1)\n", "KSN", kKsnText);
  std::printf("    %-20s %s\n", "PAN", kPan);
  std::printf("    %-20s %s (enciphered by the pad)\n", "PIN block", kPinBlock);
  std::printf("    %-20s %s\n", "track data", kTrack);
  std::printf("    %-20s %s\n", "message", kMessage);
  std::printf("    %-20s %s\n", "white list", kWhiteList);
  std::printf("A call's line ends in its result: 1 done, 0 refused.\n\n");
}

void LoadInitialKey(Session& s, const Bytes& bdk, const Bytes& ksn) {
  std::printf("1. Initial key and the packets that load it\n");
  Bytes ksn_copy = ksn, ipek(16), initial_ksn(10);
  if (s.Call("inject (mode 0: derive the initial key)",
             inject(0, 0, 0, bdk.data(), ksn_copy.data(), ipek.data(), initial_ksn.data()))) {
    s.Compare("initial KSN", ToHex(initial_ksn), "FFFF9876543210E00000",
              "the KSN, counter cleared");
    s.Compare("initial key", ToHex(ipek), kPublishedIpek, "ANSI X9.24-1");
  }
  uint8_t status[15], ksn_packet[35], key_packet[59];
  const std::string initial_ksn_text = std::string(kKsnText).substr(0, 16);
  if (s.Call("LoadDukptKey",
             LoadDukptKey(initial_ksn_text.c_str(), kBdkText, status, ksn_packet, key_packet))) {
    s.Value("status packet", ToHex(status, sizeof status));
    s.Value("KSN packet", ToHex(ksn_packet, sizeof ksn_packet));
    // The key packet carries the initial key for the pad: it goes to the
    // device, never to a screen or a log.
    s.Value("key packet", std::to_string(sizeof key_packet) + " bytes, not shown");
  }
  std::printf("\n");
}

void ReceiveCardData(Session& s, const Bytes& bdk, const Bytes& ksn) {
  std::printf("2. Card data under the data key of counter 1\n");
  Bytes data_key(16);
  if (s.Call("CatchCurrentKey", CatchCurrentKey(0, ksn.data(), bdk.data(), data_key.data()))) {
    s.Compare("data key", ToHex(data_key), kPublishedDataKey, "ANSI X9.24-1");
  }

  const std::size_t length = std::strlen(kTrack);
  Bytes data((length + 7) / 8 * 8, 0);
  std::memcpy(data.data(), kTrack, length);
  const Bytes padded_track = data;
  const uint8_t iv[8] = {};
  // What the pad sends: the track enciphered under its current data key.
  if (s.Call("EncryptDLL (what the pad sends)",
             EncryptDLL(1, kBdkText, ksn.data(), static_cast<int32_t>(length), data.data(), iv))) {
    s.Compare("enciphered track", ToHex(data),
              ToHex(OpenSslTdesCbcEncrypt(FromHex(kPublishedDataKey), padded_track)),
              "OpenSSL under the published data key");
  }
  if (s.Call("DecryptDLL",
             DecryptDLL(1, kBdkText, ksn.data(), static_cast<int32_t>(length), data.data(), iv))) {
    s.Compare("clear track", std::string(data.begin(), data.begin() + length), kTrack,
              "the track sent");
  }
  std::printf("\n");
}

void DecipherPin(Session& s, const Bytes& bdk, const Bytes& ksn) {
  std::printf("3. PIN block under the PIN key of counter 1 (%s)\n", kPublishedPinKey);
  Bytes block = FromHex(kPublishedClearPinBlock);
  if (s.Call("PIN_EncryptDLL (the clear ISO 9564-1 format 0 block)",
             PIN_EncryptDLL(1, ksn.data(), bdk.data(), block.data(), 8))) {
    s.Compare("PIN block", ToHex(block), kPinBlock, "ANSI X9.24-1");
  }
  char pin[17] = {};
  uint32_t pin_length = 0;
  if (s.Call("Format4_PIN_Block_Decipherment",
             Format4_PIN_Block_Decipherment(kKsnText, 20, kBdkText, 32, kPan, 13, kPinBlock, 16,
                                            pin, &pin_length))) {
    s.Compare("clear PIN", pin, kPublishedPin, "ANSI X9.24-1");
  }
  std::printf("\n");
}

void ComputeMac(Session& s) {
  std::printf("4. HMAC-SHA-256 under the MAC key of counter 1 (%s)\n", kPublishedMacKey);
  uint8_t mac[32];
  uint32_t mac_length = 0;
  if (s.Call("MacDataAlgrithm",
             MacDataAlgrithm(kKsnText, 20, kBdkText, 32, kMessage,
                             static_cast<int32_t>(std::strlen(kMessage)), mac, &mac_length))) {
    // The message text is hex with spaces; the MAC covers the bytes it spells.
    std::string compact;
    for (const char* c = kMessage; *c != '\0'; ++c) {
      if (*c != ' ') compact += *c;
    }
    s.Compare("MAC", ToHex(mac, mac_length),
              ToHex(OpenSslHmacSha256(FromHex(kPublishedMacKey), FromHex(compact))),
              "OpenSSL HMAC under the published MAC key");
  }
  std::printf("\n");
}

void PackWhiteList(Session& s) {
  std::printf("5. White list\n");
  uint8_t der[1024];
  uint32_t der_length = 0;
  if (s.Call("PackWhiteListASN_1",
             PackWhiteListASN_1(kWhiteList, static_cast<int32_t>(std::strlen(kWhiteList)), der,
                                &der_length))) {
    // The export shows the DER to the operator itself (the message above).
    s.Value("DER length", std::to_string(der_length) + " bytes");
  }
  std::printf("\n");
}

}  // namespace

int main() {
  DecryptDLL_SetMessageHandler(RecordMessage, nullptr);
  const Bytes bdk = FromHex(kBdkText);
  const Bytes ksn = FromHex(kKsnText);
  Session session;
  PrintInputs();
  LoadInitialKey(session, bdk, ksn);
  ReceiveCardData(session, bdk, ksn);
  DecipherPin(session, bdk, ksn);
  ComputeMac(session);
  PackWhiteList(session);
  if (session.differences() == 0) {
    std::printf("host session complete: every result matches\n");
    return 0;
  }
  std::printf("host session FAILED: %d result(s) differ or were refused\n", session.differences());
  return 1;
}
