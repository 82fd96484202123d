// Transaction commands: DUKPT data decryption and encryption, PIN blocks
// (deciphered to the PIN, built and enciphered for a test bench, or
// translated) and MACs. The forms of the library's exports live here; static
// keys, every PIN-block format and the other MAC algorithms go through the
// decryptdll_ interface (pin_blocks.cpp, macs.cpp).
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <string>

#include "DecryptDLL.h"
#include "arguments.h"
#include "command.h"
#include "interface.h"
#include "library_internals.h"

namespace decryptdll_tool {
namespace {

using Method = internals::AesInitialKeyMethod;

// The largest data the data commands take.
constexpr std::size_t kMaxData = 1 << 20;

// Hex text of key material handed to an export, wiped when it goes away.
class SecretText {
 public:
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { WipeString(text_); }
  const char* c_str() const { return text_.c_str(); }
  int32_t count() const { return static_cast<int32_t>(text_.size()); }

 private:
  std::string text_;
};

Bytes TdesKsnArgument(const Request& request, const char* why) {
  return HexArgument(request, "ksn", {{20, why}});
}

Result Crypt(const Request& request, bool decrypt) {
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn = TdesKsnArgument(request, "Triple-DES DUKPT: the data key of the KSN");
  const bool aes = ChoiceArgument(request, "cipher", {"tdes", "aes"}, "tdes") == "aes";
  const std::size_t block = aes ? 16 : 8;
  Bytes iv(block);
  if (request.Has("iv")) {
    iv = HexArgument(request, "iv", {{2 * block, aes ? "AES-128 CBC" : "Triple-DES CBC"}});
  }
  const Bytes data = HexData(request, "DATA", kMaxData);
  if (decrypt && data.size() % block != 0) {
    throw UsageError(request.Shown("DATA"),
                     std::to_string(data.size()) + " bytes; expected a multiple of " +
                         std::to_string(block) + (aes ? " (AES blocks)" : " (Triple-DES blocks)"));
  }
  // The caller pads: the bytes up to the block boundary are zero.
  const std::size_t padded = (data.size() + block - 1) / block * block;
  Bytes buffer(padded + (aes && !decrypt ? 16 : 0));
  std::copy(data.data(), data.data() + data.size(), buffer.data());
  const SecretText bdk_text(Hex(bdk));
  const int32_t cipher_type = aes ? 2 : 1;
  const int32_t length = static_cast<int32_t>(data.size());
  const uint8_t done =
      decrypt
          ? DecryptDLL(cipher_type, bdk_text.c_str(), ksn.data(), length, buffer.data(), iv.data())
          : EncryptDLL(cipher_type, bdk_text.c_str(), ksn.data(), length, buffer.data(), iv.data());
  if (done != 1) {
    throw Refusal(decrypt ? "DecryptDLL" : "EncryptDLL", done,
                  done == 0 ? "the KSN counter is 0" : "the cipher type is refused");
  }
  Result result;
  result.Add("data", Hex(buffer), Result::kBare);
  return result;
}

Result Decrypt(const Request& request) { return Crypt(request, true); }
Result Encrypt(const Request& request) { return Crypt(request, false); }

// The PIN or PIN field an export wrote.
Result PinResult(const char* name, const char* text, uint32_t length) {
  Result result;
  result.Add(name, std::string(text, length), Result::kBare);
  return result;
}

// The PIN commands take a DUKPT key (--bdk and --ksn) or a static --key.
void RequirePinKey(const Request& request) {
  if (!request.Has("key") && !request.Has("bdk") && !request.Has("key-block") &&
      !request.Has("bdk-block")) {
    request.Get("bdk",
                "hex digits: 32 (a Triple-DES or AES-128 BDK), 48 (AES-192) or 64 (AES-256), "
                "with --ksn; or --key for a static key");
  }
}

Result Pin(const Request& request) {
  RequirePinKey(request);
  if (request.Has("key") || request.Has("format") || request.Has("working-key") ||
      request.Has("key-block") || request.Has("bdk-block") || request.Has("kbpk")) {
    return InterfacePin(request);
  }
  const Bytes bdk = WideBdkArgument(request);
  if (bdk.size() != 16) return InterfacePin(request);
  const Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const std::string pan = PanArgument(request, "pan");
  const Bytes block = HexArgument(
      request, "block", {{16, "ISO 9564-1 format 0 block"}, {32, "ISO 9564-1 format 4 block"}});
  const bool field = request.Flag("field");
  const Method method = AesMethodArgument(request, aes);
  const SecretText bdk_text(Hex(bdk));
  const std::string ksn_text = Hex(ksn);
  const SecretText block_text(Hex(block));
  const int32_t pan_count = static_cast<int32_t>(pan.size());
  char out[33] = {};
  uint32_t out_length = 0;

  if (!aes || block.size() == 8) {
    if (aes && method != Method::kLibrary) {
      throw UsageError(request.Shown(request.Has("initial-key") ? "initial-key" : "derivation"),
                       "a format 0 block under AES DUKPT takes the library's AES initial key");
    }
    if (!aes && block.size() != 8) {
      throw UsageError(request.Shown("block"),
                       "32 hex digits; expected 16 (ISO 9564-1 format 0 under Triple-DES DUKPT)");
    }
    if (field) {
      if (aes) {
        throw UsageError(request.Shown("field"),
                         "not offered for a format 0 block under AES DUKPT");
      }
      // The PIN field itself: the same check-digit rule as the PIN.
      uint8_t clear[8];
      if (!internals::TdesFormat0Field(bdk.data(), ksn.data(), internals::WithoutCheckDigit(pan),
                                       block.data(), clear)) {
        throw Refusal("PIN_DecryptDLL", 0, "the KSN counter is 0");
      }
      Result result;
      result.Add("field", Hex(clear, 8), Result::kBare);
      return result;
    }
    // Triple-DES DUKPT format 0, or the AES DUKPT key with a format 0
    // block: the PAN may carry its check digit.
    const int32_t done = Format4_PIN_Block_Decipherment(
        ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()), bdk_text.c_str(), bdk_text.count(),
        pan.c_str(), pan_count, block_text.c_str(), block_text.count(), out, &out_length);
    if (done != 1) throw Refusal("Format4_PIN_Block_Decipherment", done, "no PIN deciphered");
    Result result = PinResult("pin", out, out_length);
    OPENSSL_cleanse(out, sizeof out);
    return result;
  }

  // AES DUKPT format 4: the whole PAN, as format 4 takes it.
  if (method == Method::kStandard) {
    uint8_t plain[16];
    if (!internals::AesFormat4Field(method, bdk.data(), ksn.data(), pan, block.data(), plain)) {
      throw Refusal("AesDukptDeriver", 0, "no PIN key for this BDK and KSN");
    }
    Result result;
    if (field) {
      result.Add("field", Hex(plain, 16), Result::kBare);
    } else {
      std::string pin;
      if (!internals::PinOfField(plain, 16, pin)) {
        OPENSSL_cleanse(plain, sizeof plain);
        throw Refusal("PinFromField", 0,
                      "the deciphered block is not an ISO 9564-1 format 4 PIN field (wrong key, "
                      "KSN or PAN?)");
      }
      result.Add("pin", pin, Result::kBare);
      OPENSSL_cleanse(pin.data(), pin.size());
    }
    OPENSSL_cleanse(plain, sizeof plain);
    return result;
  }
  const int32_t initial_key_method = method == Method::kTdes ? 1 : 0;
  const auto decipher = field ? AES_DUPKT_PIN_Block_Decipher : FormatX_PIN_Block_Decipherment;
  const int32_t done =
      decipher(initial_key_method, 2, ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()),
               bdk_text.c_str(), bdk_text.count(), pan.c_str(), pan_count, block_text.c_str(),
               block_text.count(), out, &out_length);
  if (done != 1) {
    throw Refusal(field ? "AES_DUPKT_PIN_Block_Decipher" : "FormatX_PIN_Block_Decipherment", done,
                  "no PIN deciphered");
  }
  Result result = PinResult(field ? "field" : "pin", out, out_length);
  OPENSSL_cleanse(out, sizeof out);
  return result;
}

Result PinBlock(const Request& request) {
  RequirePinKey(request);
  if (request.Has("key") || request.Has("key-block") || request.Has("bdk-block") ||
      request.Has("kbpk")) {
    return InterfacePinBlock(request);
  }
  const Bytes bdk = WideBdkArgument(request);
  Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  // Format 0 under Triple-DES DUKPT and format 4 under AES DUKPT of a
  // double-length BDK take the library's own paths; the rest the interface.
  const std::string format =
      ChoiceArgument(request, "format", {"0", "1", "2", "3", "4"}, aes ? "4" : "0");
  if (bdk.size() != 16 || request.Has("working-key") || format != (aes ? "4" : "0")) {
    return InterfacePinBlock(request);
  }
  const std::string pan = PanArgument(request, "pan");
  std::string pin = PinArgument(request, "pin");
  const Method method = AesMethodArgument(request, aes);
  Result result;
  if (!aes) {
    if (request.Has("fill")) {
      throw UsageError(request.Shown("fill"),
                       "format 0 has no random fill; it applies to formats 1, 3 and 4");
    }
    uint8_t block[8];
    internals::Format0ClearBlock(pin, internals::WithoutCheckDigit(pan), block);
    WipeString(pin);
    const uint8_t done = PIN_EncryptDLL(1, ksn.data(), bdk.data(), block, 8);
    if (done != 1) throw Refusal("PIN_EncryptDLL", done, "the KSN counter is 0");
    result.Add("block", Hex(block, 8), Result::kBare);
    OPENSSL_cleanse(block, sizeof block);
    return result;
  }
  Bytes fill(8);
  if (request.Has("fill")) {
    fill = HexArgument(request, "fill", {{16, "the random half of the PIN field"}});
  } else if (RAND_bytes(fill.data(), 8) != 1) {
    throw Refusal("RAND_bytes", 0, "no random fill");
  }
  uint8_t block[16];
  const bool done =
      internals::EncipherFormat4(method, bdk.data(), ksn.data(), pan, pin, fill.data(), block);
  WipeString(pin);
  if (!done) throw Refusal("AesDukptDeriver", 0, "no PIN key for this BDK and KSN");
  result.Add("block", Hex(block, 16), Result::kBare);
  return result;
}

Result Mac(const Request& request) {
  for (const char* name : {"key", "algorithm", "padding", "cipher", "length", "verify"}) {
    if (request.Has(name)) return InterfaceMac(request);
  }
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn = KsnArgument(request);
  const Bytes message = HexData(request, "MESSAGE", 4032);
  const SecretText bdk_text(Hex(bdk));
  const std::string ksn_text = Hex(ksn);
  const std::string message_text = Hex(message);
  uint8_t mac[32];
  uint32_t mac_length = 0;
  const int32_t done = MacDataAlgrithm(ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()),
                                       bdk_text.c_str(), bdk_text.count(), message_text.c_str(),
                                       static_cast<int32_t>(message_text.size()), mac, &mac_length);
  if (done != 1) {
    throw Refusal("MacDataAlgrithm", done,
                  IsAesKsn(ksn) ? "input refused" : "input refused (a KSN counter of 0?)");
  }
  Result result;
  result.Add("mac", Hex(mac, mac_length), Result::kBare);
  return result;
}

const Argument kBdk{"bdk", "base derivation key, 32 hex digits (required)"};
const Argument kKsn{"ksn",
                    "key serial number: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
                    "DUKPT) (required)"};
const Argument kInitialKey{"initial-key", "AES DUKPT initial key: aes (default) or tdes"};
const Argument kDerivation{"derivation",
                           "AES DUKPT initial-key derivation: library (default) or standard "
                           "(ANSI X9.24-3)"};
// The arguments of the PIN commands through the decryptdll_ interface.
const Argument kPinBdk{"bdk",
                       "base derivation key: 32 hex digits (Triple-DES, or AES-128 with a "
                       "24-digit KSN), 48 (AES-192) or 64 (AES-256)"};
const Argument kWorkingKey{"working-key",
                           "AES DUKPT PIN key type: aes128 (default, format 4), aes192, aes256, "
                           "or tdes2 or tdes3 for formats 0-3"};
const Argument kPinPan{"pan",
                       "primary account number as printed, check digit included (formats 0, 3 "
                       "and 4; formats 1 and 2 take none)"};
const Argument kPinBdkBlock{"bdk-block",
                            "the BDK in an ANSI X9.143 (TR-31) key block (B0), unwrapped under "
                            "--kbpk, in place of --bdk"};
const Argument kPinKeyBlock{"key-block",
                            "a static PIN key in an ANSI X9.143 (TR-31) key block (P0), unwrapped "
                            "under --kbpk, in place of --key"};
const Argument kPinKbpk{"kbpk",
                        "key block protection key of --bdk-block or --key-block: 32 or 48 hex "
                        "digits (Triple-DES, versions A-C) or 32, 48 or 64 (AES, version D)"};
const Argument kPinCommandPan{
    "pan",
    "primary account number (required): with --key, --format or --working-key as printed, "
    "check digit included, and none for formats 1 and 2"};

}  // namespace

void AddTransactionCommands(std::vector<Command>& commands) {
  const std::vector<Argument> crypt = {
      kBdk,
      {"ksn", "key serial number, 20 hex digits (required)"},
      {"cipher", "tdes (default, Triple-DES CBC) or aes (AES-128 CBC)"},
      {"iv", "chaining value: 16 hex digits (tdes) or 32 (aes); zero by default"},
      {"DATA", "the data in hex (required)", Argument::kPositional}};
  commands.push_back({"decrypt", "", "decrypt data under the DUKPT data key (DecryptDLL)",
                      "decryptdll decrypt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
                      "FFFF9876543210E00001 855073C284D908B4\n  4A6F686E20446F65",
                      crypt, Decrypt, false});
  commands.push_back({"encrypt", "",
                      "encrypt data under the DUKPT data key (EncryptDLL; zero-padded to the "
                      "block, AES adds a length trailer block)",
                      "decryptdll encrypt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
                      "FFFF9876543210E00001 4A6F686E20446F65",
                      crypt, Encrypt, false});
  commands.push_back(
      {"pin",
       "",
       "decipher a PIN block into the PIN: a DUKPT block (--field: the whole PIN field), or an "
       "ISO 9564-1 block of formats 0 to 4 under a static --key",
       "decryptdll pin --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --block 1B9C1845EB993A7A\n  1234\n"
       "  decryptdll pin --format 4 --key AF8CB133A78F8DC2D1359F18527593FB --pan "
       "4111111111111111 --block A912150391AB65A67E52883D81CE2D15\n  1234",
       {kPinBdk,
        kKsn,
        kPinCommandPan,
        {"block", "enciphered PIN block: 16 hex digits (formats 0-3) or 32 (format 4) (required)"},
        {"field", "print the whole deciphered PIN field instead of the PIN", Argument::kFlag},
        {"key",
         "static PIN key in place of --bdk and --ksn: 32 or 48 hex digits (Triple-DES, formats "
         "0-3) or 32, 48 or 64 (AES, format 4)"},
        {"format",
         "ISO 9564-1 format 0, 1, 2, 3 or 4 (required with --key; otherwise the block's length "
         "tells 0 from 4)"},
        kWorkingKey,
        kInitialKey,
        kDerivation,
        kPinBdkBlock,
        kPinKeyBlock,
        kPinKbpk},
       Pin});
  commands.push_back(
      {"pin-block",
       "",
       "build and encipher an ISO 9564-1 PIN block of formats 0 to 4 under a DUKPT PIN key or a "
       "static --key",
       "decryptdll pin-block --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --pin 1234\n  1B9C1845EB993A7A",
       {kPinBdk,
        kKsn,
        kPinCommandPan,
        {"pin", "the PIN, 4 to 12 digits (required)"},
        {"format",
         "0, 1, 2, 3 or 4; with --bdk and --ksn 0 by default for a 20-digit KSN and 4 for a "
         "24-digit one (required with --key)"},
        {"fill",
         "for reproducible blocks in tests: 16 hex digits of fill for formats 1 and 3 (A-F for "
         "3) and the random half of format 4 (random by default)"},
        {"key",
         "static PIN key in place of --bdk and --ksn: 32 or 48 hex digits (Triple-DES, formats "
         "0-3) or 32, 48 or 64 (AES, format 4)"},
        kWorkingKey,
        kInitialKey,
        kDerivation,
        kPinBdkBlock,
        kPinKeyBlock,
        kPinKbpk},
       PinBlock});
  commands.push_back(
      {"pin-translate",
       "",
       "translate a PIN block from a terminal's key (static, or its DUKPT PIN key) into another "
       "format under a zone's static key; the PIN stays in the library",
       "decryptdll pin-translate --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
       "FFFF9876543210E00001 --pan 4012345678909 --block 1B9C1845EB993A7A --from-format 0 "
       "--to-format 0 --to-key C46551CEF9FD244FAA9AD834130D3B38\n  10A01C8D02C69107",
       {kPinPan,
        {"block", "the PIN block, of --from-format: 16 hex digits, 32 for format 4 (required)"},
        {"from-format", "the block's format, 0 to 4 (required)"},
        {"from-key",
         "the block's static key: 32 or 48 hex digits (Triple-DES, formats 0-3) or 32, 48 or 64 "
         "(AES, format 4); or --bdk and --ksn"},
        kPinBdk,
        {"ksn",
         "key serial number of a DUKPT block: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
         "DUKPT)"},
        kWorkingKey,
        kInitialKey,
        kDerivation,
        {"to-format", "the new block's format, 0 to 4 (required)"},
        {"to-key",
         "the new block's key: 32 or 48 hex digits (Triple-DES, formats 0-3) or 32, 48 or 64 "
         "(AES, format 4) (required)"},
        {"fill",
         "for reproducible blocks in tests: 16 hex digits of fill of the new block (formats 1, 3 "
         "and 4)"}},
       PinTranslate});
  commands.push_back(
      {"mac",
       "",
       "a MAC: HMAC-SHA-256 under the DUKPT MAC key (MacDataAlgrithm), or ISO/IEC 9797-1 MAC "
       "algorithm 1 or 3, CMAC or HMAC-SHA-256 under a static --key, computed or verified",
       "decryptdll mac --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "4A6F686E\n"
       "  decryptdll mac --algorithm iso9797-1-3 --key 0123456789ABCDEFFEDCBA9876543210 "
       "--length 4 4E6F77206973207468652074696D6520666F7220616C6C20\n  A1C72E74",
       {kBdk,
        kKsn,
        {"MESSAGE", "the message in hex (required; may be empty with --key)",
         Argument::kPositional},
        {"key",
         "static MAC key in place of --bdk and --ksn: 16, 32 or 48 hex digits (DES, Triple-DES), "
         "32, 48 or 64 with --cipher aes, up to 128 for hmac-sha256"},
        {"algorithm",
         "with --key: iso9797-1-1 (CBC-MAC), iso9797-1-3 (ANSI X9.19 retail MAC), cmac or "
         "hmac-sha256 (required)"},
        {"padding", "ISO/IEC 9797-1 padding method 1 (default), 2 or 3"},
        {"cipher", "iso9797-1-1 and cmac: tdes (default) or aes"},
        {"length", "bytes of MAC, 4 up to the block or digest (default all)"},
        {"verify",
         "a MAC to check instead of printing one: exit status 0 when it matches, 1 when not"}},
       Mac});
}

}  // namespace decryptdll_tool
