// Transaction commands: DUKPT data decryption and encryption, PIN blocks
// (deciphered to the PIN, or built and enciphered for a test bench) and MACs.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <string>

#include "DecryptDLL.h"
#include "arguments.h"
#include "command.h"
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

Result Pin(const Request& request) {
  const Bytes bdk = BdkArgument(request);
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
  const Bytes bdk = BdkArgument(request);
  Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const std::string pan = PanArgument(request, "pan");
  std::string pin = PinArgument(request, "pin");
  const std::string format = ChoiceArgument(request, "format", {"0", "4"}, aes ? "4" : "0");
  const Method method = AesMethodArgument(request, aes);
  Result result;
  if (format == "0") {
    if (aes) {
      throw UsageError(request.Shown("format"),
                       "format 0 blocks are enciphered under Triple-DES DUKPT; give a 20-digit "
                       "KSN or --format 4");
    }
    if (request.Has("fill")) {
      throw UsageError(request.Shown("fill"),
                       "format 0 has no random fill; it applies to format 4");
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
  if (!aes) {
    throw UsageError(request.Shown("format"),
                     "format 4 blocks are enciphered under AES DUKPT; give a 24-digit KSN or "
                     "--format 0");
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
const Argument kPan{"pan", "primary account number, decimal digits (required)"};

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
       "decipher a DUKPT PIN block into the PIN (--field: the whole PIN field)",
       "decryptdll pin --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --block 1B9C1845EB993A7A\n  1234",
       {kBdk,
        kKsn,
        kPan,
        {"block", "enciphered PIN block: 16 hex digits (format 0) or 32 (format 4) (required)"},
        {"field", "print the whole deciphered PIN field instead of the PIN", Argument::kFlag},
        kInitialKey,
        kDerivation},
       Pin});
  commands.push_back(
      {"pin-block",
       "",
       "build and encipher a PIN block: format 0 under Triple-DES DUKPT, format 4 under AES DUKPT",
       "decryptdll pin-block --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--pan 4012345678909 --pin 1234\n  1B9C1845EB993A7A",
       {kBdk,
        kKsn,
        kPan,
        {"pin", "the PIN, 4 to 12 digits (required)"},
        {"format", "0 (default for a 20-digit KSN) or 4 (default for a 24-digit KSN)"},
        {"fill", "format 4: the random half of the PIN field, 16 hex digits (random by default)"},
        kInitialKey,
        kDerivation},
       PinBlock});
  commands.push_back(
      {"mac",
       "",
       "HMAC-SHA-256 of a message under the DUKPT MAC key (MacDataAlgrithm)",
       "decryptdll mac --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "4A6F686E",
       {kBdk, kKsn, {"MESSAGE", "the message in hex (required)", Argument::kPositional}},
       Mac});
}

}  // namespace decryptdll_tool
