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
// The largest message of the DUKPT MAC (the library's MacDataAlgrithm).
constexpr std::size_t kMaxDukptMessage = 4032;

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

// The trailer block EncryptDLL adds with AES: it is always the first byte 16
// and fifteen zero bytes, as the data it follows is already zero-filled to
// whole blocks (so it does not record the data's own length).
constexpr uint8_t kAesTrailer[16] = {16};

Result Crypt(const Request& request, bool decrypt) {
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn = TdesKsnArgument(request, "Triple-DES DUKPT: the data key of the KSN");
  const bool aes = ChoiceArgument(request, "cipher", {"tdes", "aes"}, "tdes") == "aes";
  const std::size_t block = aes ? 16 : 8;
  const bool strip = decrypt && request.Flag("strip");
  if (strip && !aes) {
    throw UsageError(request.Shown("strip"),
                     "removes the trailer block of --cipher aes; Triple-DES encryption adds none");
  }
  Bytes iv(block);
  if (request.Has("iv")) {
    iv = HexArgument(request, "iv", {{2 * block, aes ? "AES-128 CBC" : "Triple-DES CBC"}});
  }
  const Bytes data = HexData(request, "DATA", kMaxData, true);
  if (decrypt && data.size() % block != 0) {
    throw UsageError(request.Shown("DATA"),
                     std::to_string(data.size()) + " bytes; expected a multiple of " +
                         std::to_string(block) + (aes ? " (AES blocks)" : " (Triple-DES blocks)"));
  }
  if (strip && data.empty()) {
    throw UsageError(request.Shown("DATA"),
                     "0 bytes; --strip expects at least the 16-byte trailer block");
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
                  CounterOr(ksn, "no data key for this BDK and KSN"));
  }
  std::size_t kept = buffer.size();
  if (strip) {
    kept -= 16;
    if (CRYPTO_memcmp(buffer.data() + kept, kAesTrailer, 16) != 0) {
      throw Refusal("DecryptDLL", done,
                    "the last block does not decrypt to the trailer block encrypt --cipher aes "
                    "adds (16, then fifteen zero bytes): check the BDK, the KSN and --iv, or "
                    "decrypt without --strip");
    }
  }
  if (request.Has("length")) {
    const long wanted = NumberArgument(request, "length", 0, static_cast<long>(kept), 0);
    for (std::size_t i = static_cast<std::size_t>(wanted); i < kept; ++i) {
      if (buffer[i] != 0) {
        throw UsageError(request.Shown("length"),
                         "byte " + std::to_string(i + 1) +
                             " of the decrypted data is not zero fill; the data is longer than " +
                             std::to_string(wanted) + " bytes (or the BDK, KSN or IV is another)");
      }
    }
    kept = static_cast<std::size_t>(wanted);
  }
  Result result;
  result.Add("data", Hex(buffer.data(), kept), Result::kBare);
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
  const Bytes block = HexArgument(
      request, "block", {{16, "ISO 9564-1 format 0 block"}, {32, "ISO 9564-1 format 4 block"}});
  const bool format4 = aes && block.size() == 16;
  if (format4) RefusePanCheckDigit(request, 4);
  // Format 0 binds the PAN without its check digit; format 4 the whole PAN.
  const std::string pan = format4 ? PanArgument(request, "pan") : Format0PanArgument(request);
  const bool field = request.Flag("field");
  const Method method = AesMethodArgument(request, aes);
  const SecretText bdk_text(Hex(bdk));
  const std::string ksn_text = Hex(ksn);
  const SecretText block_text(Hex(block));
  const int32_t pan_count = static_cast<int32_t>(pan.size());
  char out[33] = {};
  uint32_t out_length = 0;
  const std::string not_deciphered =
      CounterOr(ksn, PinBlockNotDeciphered(request, format4 ? 4 : 0, "key", true));

  if (!format4) {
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
      // The PIN field itself: the PAN field of the PAN without its check digit.
      uint8_t clear[8];
      if (!internals::TdesFormat0Field(bdk.data(), ksn.data(), internals::WithoutCheckDigit(pan),
                                       block.data(), clear)) {
        throw Refusal("PIN_DecryptDLL", 0, CounterOr(ksn, "no PIN key for this BDK and KSN"));
      }
      Result result;
      result.Add("field", Hex(clear, 8), Result::kBare);
      return result;
    }
    // Triple-DES DUKPT format 0, or the AES DUKPT key with a format 0
    // block: the library drops the check digit the PAN now ends in.
    const int32_t done = Format4_PIN_Block_Decipherment(
        ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()), bdk_text.c_str(), bdk_text.count(),
        pan.c_str(), pan_count, block_text.c_str(), block_text.count(), out, &out_length);
    if (done != 1) throw Refusal("Format4_PIN_Block_Decipherment", done, not_deciphered);
    Result result = PinResult("pin", out, out_length);
    OPENSSL_cleanse(out, sizeof out);
    return result;
  }

  // AES DUKPT format 4: the whole PAN, as format 4 takes it.
  if (method == Method::kStandard) {
    uint8_t plain[16];
    if (!internals::AesFormat4Field(method, bdk.data(), ksn.data(), pan, block.data(), plain)) {
      throw Refusal("AesDukptDeriver", 0, CounterOr(ksn, "no PIN key for this BDK and KSN"));
    }
    Result result;
    if (field) {
      result.Add("field", Hex(plain, 16), Result::kBare);
    } else {
      std::string pin;
      if (!internals::PinOfField(plain, 16, pin)) {
        OPENSSL_cleanse(plain, sizeof plain);
        throw Refusal("PinFromField", 0, not_deciphered);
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
                  not_deciphered);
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
  if (aes) RefusePanCheckDigit(request, 4);
  // Format 0 binds the PAN without its check digit; format 4 the whole PAN.
  const std::string pan = aes ? PanArgument(request, "pan") : Format0PanArgument(request);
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
    if (done != 1) {
      throw Refusal("PIN_EncryptDLL", done, CounterOr(ksn, "no PIN key for this BDK and KSN"));
    }
    result.Add("block", Hex(block, 8), Result::kBare);
    OPENSSL_cleanse(block, sizeof block);
    return result;
  }
  Bytes fill(8);
  if (request.Has("fill")) {
    fill = HexArgument(request, "fill", {{16, "the random half of the PIN field"}});
  } else if (RAND_bytes(fill.data(), 8) != 1) {
    throw Refusal("RAND_bytes", 0, "the random generator gave no fill for the PIN block");
  }
  uint8_t block[16];
  const bool done =
      internals::EncipherFormat4(method, bdk.data(), ksn.data(), pan, pin, fill.data(), block);
  WipeString(pin);
  if (!done) {
    throw Refusal("AesDukptDeriver", 0, CounterOr(ksn, "no PIN key for this BDK and KSN"));
  }
  result.Add("block", Hex(block, 16), Result::kBare);
  return result;
}

Result Mac(const Request& request) {
  for (const char* name : {"key", "algorithm", "padding", "cipher", "length", "verify"}) {
    if (request.Has(name)) return InterfaceMac(request);
  }
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn = KsnArgument(request);
  const Bytes message = HexData(request, "MESSAGE", kMaxDukptMessage);
  const SecretText bdk_text(Hex(bdk));
  const std::string ksn_text = Hex(ksn);
  const std::string message_text = Hex(message);
  uint8_t mac[32];
  uint32_t mac_length = 0;
  const int32_t done = MacDataAlgrithm(ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()),
                                       bdk_text.c_str(), bdk_text.count(), message_text.c_str(),
                                       static_cast<int32_t>(message_text.size()), mac, &mac_length);
  if (done != 1) {
    throw Refusal("MacDataAlgrithm", done, CounterOr(ksn, "no MAC key for this BDK and KSN"));
  }
  Result result;
  result.Add("mac", Hex(mac, mac_length), Result::kBare);
  return result;
}

const Argument kBdk{"bdk", "base derivation key, 32 hex digits (required)", Argument::kOption,
                    "HEX"};
const Argument kKsn{"ksn",
                    "key serial number: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
                    "DUKPT) (required)",
                    Argument::kOption, "HEX"};
const Argument kInitialKey{"initial-key", "AES DUKPT initial key: aes (default) or tdes",
                           Argument::kOption, "aes|tdes"};
const Argument kDerivation{"derivation",
                           "AES DUKPT initial-key derivation: library (default) or standard "
                           "(ANSI X9.24-3)",
                           Argument::kOption, "library|standard"};
// The arguments of the PIN commands through the decryptdll_ interface.
const Argument kPinBdk{"bdk",
                       "base derivation key: 32 hex digits (Triple-DES, or AES-128 with a "
                       "24-digit KSN), 48 (AES-192) or 64 (AES-256)",
                       Argument::kOption, "HEX"};
const Argument kWorkingKey{"working-key",
                           "AES DUKPT PIN key type: aes128 (default, format 4), aes192, aes256, "
                           "or tdes2 or tdes3 for formats 0-3",
                           Argument::kOption, "aes128|aes192|aes256|tdes2|tdes3"};
const Argument kPinBdkBlock{"bdk-block",
                            "the BDK in an ANSI X9.143 (TR-31) key block (B0), unwrapped under "
                            "--kbpk, in place of --bdk",
                            Argument::kOption, "TEXT"};
const Argument kPinKeyBlock{"key-block",
                            "a static PIN key in an ANSI X9.143 (TR-31) key block (P0), unwrapped "
                            "under --kbpk, in place of --key",
                            Argument::kOption, "TEXT"};
const Argument kPinKbpk{"kbpk",
                        "key block protection key of --bdk-block or --key-block: 32 or 48 hex "
                        "digits (Triple-DES, versions A-C) or 32, 48 or 64 (AES, version D)",
                        Argument::kOption, "HEX"};
const Argument kPinCommandPan{
    "pan",
    "primary account number, 1 to 19 digits (required for formats 0, 3 and 4; formats 1 and 2 "
    "take none): formats 0 and 3 bind its 12 rightmost digits before the check digit (see "
    "--pan-check-digit), format 4 the whole PAN as printed on the card, check digit included",
    Argument::kOption, "DIGITS"};
const Argument kPanCheckDigit{
    "pan-check-digit",
    "formats 0 and 3: whether the PAN's last digit is its check digit: yes (it is dropped) or no "
    "(the PAN has none; every digit is used); by default the library's rule: a PAN that passes "
    "the ISO/IEC 7812-1 (Luhn) check ends in its check digit, one that fails has none",
    Argument::kOption, "yes|no"};
const Argument kPinKey{"key",
                       "static PIN key in place of --bdk and --ksn: 32 or 48 hex digits "
                       "(Triple-DES, formats 0-3) or 32, 48 or 64 (AES, format 4)",
                       Argument::kOption, "HEX"};
const Argument kCipher{"cipher", "tdes (default, Triple-DES CBC) or aes (AES-128 CBC)",
                       Argument::kOption, "tdes|aes"};
const Argument kIv{"iv", "chaining value: 16 hex digits (tdes) or 32 (aes); zero by default",
                   Argument::kOption, "HEX"};
const Argument kCryptKsn{"ksn", "key serial number, 20 hex digits (required)", Argument::kOption,
                         "HEX"};

}  // namespace

void AddTransactionCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"decrypt",
       "",
       "decrypt data under the Triple-DES DUKPT data key of the KSN (DecryptDLL), Triple-DES or "
       "AES-128 CBC; the data is whole cipher blocks, at most 1 MiB (1,048,576 bytes)",
       "decryptdll decrypt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
       "FFFF9876543210E00001 855073C284D908B4\n"
       "  4A6F686E20446F65\n"
       "  decryptdll decrypt --cipher aes --strip --length 5 --bdk "
       "0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "F604D78196136A6B7A960603EBD5C2AFEF3ED92DC6A9255FF232697BA2FF0FD3\n"
       "  48656C6C6F",
       {kBdk,
        kCryptKsn,
        kCipher,
        kIv,
        {"strip",
         "aes: check and remove the trailer block encrypt --cipher aes adds; it does not record "
         "the data's length, so the zero fill of the last block stays (see --length)",
         Argument::kFlag},
        {"length",
         "the data's length in bytes before its zero fill: the output is cut to it, and the bytes "
         "cut must be zero",
         Argument::kOption, "BYTES"},
        {"DATA", "the data in hex (required)", Argument::kPositional, "HEX"}},
       Decrypt,
       false});
  commands.push_back(
      {"encrypt",
       "",
       "encrypt data under the Triple-DES DUKPT data key of the KSN (EncryptDLL): zero-filled to "
       "whole blocks, and with AES followed by a trailer block (16, then fifteen zero bytes); at "
       "most 1 MiB (1,048,576 bytes)",
       "decryptdll encrypt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
       "FFFF9876543210E00001 4A6F686E20446F65\n"
       "  855073C284D908B4\n"
       "  decryptdll encrypt --cipher aes --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
       "FFFF9876543210E00001 48656C6C6F\n"
       "  F604D78196136A6B7A960603EBD5C2AFEF3ED92DC6A9255FF232697BA2FF0FD3",
       {kBdk,
        kCryptKsn,
        kCipher,
        kIv,
        {"DATA", "the data in hex (required; may be empty)", Argument::kPositional, "HEX"}},
       Encrypt,
       false});
  commands.push_back(
      {"pin",
       "",
       "decipher a PIN block into the PIN: a DUKPT block (--field: the whole PIN field), or an "
       "ISO 9564-1 block of formats 0 to 4 under a static --key",
       "decryptdll pin --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --block 1B9C1845EB993A7A\n  1234\n"
       "  decryptdll pin --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 401234567890 --pan-check-digit no --block 1B9C1845EB993A7A\n  1234\n"
       "  decryptdll pin --format 4 --key AF8CB133A78F8DC2D1359F18527593FB --pan "
       "4111111111111111 --block A912150391AB65A67E52883D81CE2D15\n  1234",
       {kPinBdk,
        kKsn,
        kPinCommandPan,
        kPanCheckDigit,
        {"block", "enciphered PIN block: 16 hex digits (formats 0-3) or 32 (format 4) (required)",
         Argument::kOption, "HEX"},
        {"field", "print the whole deciphered PIN field instead of the PIN", Argument::kFlag},
        kPinKey,
        {"format",
         "ISO 9564-1 format 0, 1, 2, 3 or 4 (required with --key; otherwise the block's length "
         "tells 0 from 4)",
         Argument::kOption, "0|1|2|3|4"},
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
       "build and encipher an ISO 9564-1 PIN block of formats 0 to 4 (a PIN of 4 to 12 digits) "
       "under a DUKPT PIN key or a static --key",
       "decryptdll pin-block --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --pin 1234\n  1B9C1845EB993A7A\n"
       "  decryptdll pin-block --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn "
       "FFFF9876543210E00001 --pan 4012345678909 --pan-check-digit no --pin 1234\n"
       "  BDC37CFB3D2D9422",
       {kPinBdk,
        kKsn,
        kPinCommandPan,
        kPanCheckDigit,
        {"pin", "the PIN, 4 to 12 digits (required)", Argument::kOption, "DIGITS"},
        {"format",
         "0, 1, 2, 3 or 4; with --bdk and --ksn 0 by default for a 20-digit KSN and 4 for a "
         "24-digit one (required with --key)",
         Argument::kOption, "0|1|2|3|4"},
        {"fill",
         "for reproducible blocks in tests: 16 hex digits of fill for formats 1 and 3 (A-F for "
         "3) and the random half of format 4 (random by default)",
         Argument::kOption, "HEX"},
        kPinKey,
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
       {{"pan",
         "primary account number as printed on the card, 1 to 19 digits, its last the ISO/IEC "
         "7812-1 check digit (formats 0, 3 and 4; formats 1 and 2 take none)",
         Argument::kOption, "DIGITS"},
        {"block", "the PIN block, of --from-format: 16 hex digits, 32 for format 4 (required)",
         Argument::kOption, "HEX"},
        {"from-format", "the block's format, 0 to 4 (required)", Argument::kOption, "0|1|2|3|4"},
        {"from-key",
         "the block's static key: 32 or 48 hex digits (Triple-DES, formats 0-3) or 32, 48 or 64 "
         "(AES, format 4); or --bdk and --ksn",
         Argument::kOption, "HEX"},
        kPinBdk,
        {"ksn",
         "key serial number of a DUKPT block: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
         "DUKPT)",
         Argument::kOption, "HEX"},
        kWorkingKey,
        kInitialKey,
        kDerivation,
        {"to-format", "the new block's format, 0 to 4 (required)", Argument::kOption, "0|1|2|3|4"},
        {"to-key",
         "the new block's key: 32 or 48 hex digits (Triple-DES, formats 0-3) or 32, 48 or 64 "
         "(AES, format 4) (required)",
         Argument::kOption, "HEX"},
        {"fill",
         "for reproducible blocks in tests: 16 hex digits of fill of the new block (formats 1, 3 "
         "and 4)",
         Argument::kOption, "HEX"}},
       PinTranslate});
  commands.push_back(
      {"mac",
       "",
       "a MAC: HMAC-SHA-256 under the DUKPT MAC key (MacDataAlgrithm; a message of at most "
       "4,032 bytes), or ISO/IEC 9797-1 MAC algorithm 1 or 3, CMAC or HMAC-SHA-256 under a "
       "static --key (at most 1 MiB), computed or verified",
       "decryptdll mac --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "4A6F686E\n"
       "  D8677FCC98ABB371360B8724411E7092804A3735D3DDA485954001362241FBC1\n"
       "  decryptdll mac --algorithm iso9797-1-3 --key 0123456789ABCDEFFEDCBA9876543210 "
       "--length 4 4E6F77206973207468652074696D6520666F7220616C6C20\n  A1C72E74",
       {kBdk,
        kKsn,
        {"MESSAGE",
         "the message in hex (required): at most 4,032 bytes with --bdk and --ksn, 1 MiB with "
         "--key (where it may be empty)",
         Argument::kPositional, "HEX"},
        {"key",
         "static MAC key in place of --bdk and --ksn: 16, 32 or 48 hex digits (DES, Triple-DES), "
         "32, 48 or 64 with --cipher aes, up to 128 for hmac-sha256",
         Argument::kOption, "HEX"},
        {"algorithm",
         "with --key: iso9797-1-1 (CBC-MAC), iso9797-1-3 (ANSI X9.19 retail MAC), cmac or "
         "hmac-sha256 (required)",
         Argument::kOption, "iso9797-1-1|iso9797-1-3|cmac|hmac-sha256"},
        {"padding", "ISO/IEC 9797-1 padding method 1 (default), 2 or 3", Argument::kOption,
         "1|2|3"},
        {"cipher", "iso9797-1-1 and cmac: tdes (default) or aes", Argument::kOption, "tdes|aes"},
        {"length", "bytes of MAC, 4 up to the block or digest (default all)", Argument::kOption,
         "BYTES"},
        {"verify",
         "a MAC to check instead of printing one: exit status 0 when it matches, 1 when not",
         Argument::kOption, "HEX"}},
       Mac});
}

}  // namespace decryptdll_tool
