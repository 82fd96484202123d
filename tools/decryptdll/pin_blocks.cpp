// ISO 9564-1 PIN blocks of formats 0 to 4 through the decryptdll_ interface:
// deciphered to the PIN, built and enciphered, and translated from a
// terminal's key (static, or its DUKPT PIN key) to a zone's static key.
#include <openssl/crypto.h>

#include <string>

#include "arguments.h"
#include "command.h"
#include "interface.h"

namespace decryptdll_tool {
namespace {

constexpr const char* kFormats = "0, 1, 2, 3 or 4 (the ISO 9564-1 format)";

// What a block of each format is, for the messages of --block.
constexpr const char* kBlockOfFormat[] = {
    "an ISO 9564-1 format 0 block", "an ISO 9564-1 format 1 block", "an ISO 9564-1 format 2 block",
    "an ISO 9564-1 format 3 block", "an ISO 9564-1 format 4 block"};

// A PIN copied out of a request, wiped when it goes away.
struct WipedString {
  std::string text;
  ~WipedString() { WipeString(text); }
};

// Formats 0, 3 and 4 bind the PAN into the block.
bool IsPanBound(int format) { return format == 0 || format == 3 || format == 4; }

std::string FormatName(int format) { return "format " + std::to_string(format); }

// --format (or --from-format, --to-format) as a number; |fallback| -1 makes
// it required.
int FormatArgument(const Request& request, const std::string& name, int fallback) {
  const std::string text = ChoiceArgument(request, name, {"0", "1", "2", "3", "4"}, "");
  if (text.empty()) {
    if (fallback >= 0) return fallback;
    request.Get(name, kFormats);  // missing: throws
  }
  return text[0] - '0';
}

// The PAN as printed on the card when a format in play binds it; formats 1
// and 2 take none.
std::string PanFor(const Request& request, bool needed) {
  if (needed) return CardPanArgument(request, "pan");
  if (request.Has("pan")) {
    throw UsageError(request.Shown("pan"), "formats 1 and 2 take no PAN");
  }
  return "";
}

// The PAN of pin and pin-block: formats 0 and 3 as --pan-check-digit says,
// format 4 as printed on the card, formats 1 and 2 none.
std::string PinPanFor(const Request& request, int format) {
  if (format == 0 || format == 3) return Format0PanArgument(request);
  RefusePanCheckDigit(request, format);
  return PanFor(request, format == 4);
}

Bytes BlockArgument(const Request& request, int format) {
  return HexArgument(request, "block", {{format == 4 ? 32u : 16u, kBlockOfFormat[format]}});
}

// --fill, for reproducible blocks in tests: the fill of formats 1 and 3
// (format 3 fills with A to F) and the random half of format 4.
Bytes FillArgument(const Request& request, int format) {
  if (!request.Has("fill")) return Bytes();
  if (format == 0 || format == 2) {
    throw UsageError(request.Shown("fill"), FormatName(format) +
                                                " has no random fill; it applies to formats 1, "
                                                "3 and 4");
  }
  Bytes fill = HexArgument(request, "fill", {{16, "8 bytes of fill"}});
  if (format == 3) {
    for (std::size_t i = 0; i < 2 * fill.size(); ++i) {
      const int nibble = i % 2 == 0 ? fill[i / 2] >> 4 : fill[i / 2] & 0x0F;
      if (nibble < 0xA) {
        throw UsageError(request.Shown("fill"),
                         "format 3 fills with the hex digits A to F; digit " +
                             std::to_string(i + 1) + " is not one of them");
      }
    }
  }
  return fill;
}

// A static PIN key of the format's cipher: Triple-DES for formats 0-3, AES
// for format 4.
KeyHandle StaticPinKey(const Request& request, const std::string& name, int format) {
  const Bytes bytes =
      format == 4 ? HexArgument(request, name, {{32, "AES-128"}, {48, "AES-192"}, {64, "AES-256"}})
                  : HexArgument(request, name,
                                {{32, "Triple-DES, two keys"}, {48, "Triple-DES, three keys"}});
  return MakeKey(format == 4 ? DECRYPTDLL_ALGORITHM_AES : DECRYPTDLL_ALGORITHM_TDES,
                 DECRYPTDLL_USAGE_PIN, bytes);
}

// The DUKPT PIN key of --bdk and --ksn for a block of |format| (the option
// |format_name|): the Triple-DES DUKPT PIN variant for a 20-digit KSN; for a
// 24-digit one the AES DUKPT PIN-encryption key, AES-128 by default (format
// 4), or of the Triple-DES --working-key type for formats 0-3.
KeyHandle DukptPinKey(const Request& request, int format, const std::string& format_name) {
  const Bytes ksn = KsnArgument(request);
  if (!IsAesKsn(ksn)) {
    if (format == 4) {
      throw UsageError(request.Shown(format_name),
                       "format 4 blocks are enciphered under AES DUKPT; give a 24-digit KSN or a "
                       "format of 0 to 3");
    }
    return TdesDukptKey(request, ksn, DECRYPTDLL_TDES_DUKPT_PIN);
  }
  const int working = WorkingKeyArgument(request, format == 4 ? DECRYPTDLL_WORKING_KEY_AES128 : 0);
  if (working == 0) {
    throw UsageError(request.Shown(format_name),
                     FormatName(format) +
                         " blocks are enciphered under Triple-DES; give a 20-digit KSN, "
                         "--working-key tdes2 or tdes3, or format 4");
  }
  if ((format == 4) == IsTdesWorkingKey(working)) {
    throw UsageError(request.Shown("working-key"),
                     format == 4
                         ? "format 4 takes an AES working key: aes128, aes192 or aes256"
                         : FormatName(format) + " takes a Triple-DES working key: tdes2 or tdes3");
  }
  return AesDukptKey(request, ksn, DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, working);
}

// The PIN key of |key_name|, of the key block |key_name|-block, or the
// DUKPT PIN key of --bdk (or --bdk-block) and --ksn.
KeyHandle PinKeyArgument(const Request& request, const std::string& key_name, int format,
                         const std::string& format_name) {
  const std::string block_name = key_name + "-block";
  if (request.Has(block_name)) {
    for (const std::string& other :
         {key_name, std::string("bdk"), std::string("bdk-block"), std::string("ksn"),
          std::string("initial-key"), std::string("derivation"), std::string("working-key")}) {
      if (request.Has(other)) {
        throw UsageError(request.Shown(other), "does not go with " + request.Shown(block_name) +
                                                   " (the block holds a static PIN key)");
      }
    }
    return KeyBlockArgument(request, block_name);
  }
  RequireKbpkUse(request, {block_name.c_str(), "bdk-block"});
  if (request.Has(key_name)) {
    for (const char* dukpt :
         {"bdk", "bdk-block", "ksn", "initial-key", "derivation", "working-key"}) {
      if (request.Has(dukpt)) {
        throw UsageError(request.Shown(dukpt), "applies to a DUKPT key, not to " +
                                                   request.Shown(key_name) + " (a static key)");
      }
    }
    return StaticPinKey(request, key_name, format);
  }
  if (!request.Has("bdk") && !request.Has("bdk-block") && !request.Has("ksn")) {
    request.Get(key_name, "hex digits of a static PIN key, or --bdk and --ksn for a DUKPT one");
  }
  return DukptPinKey(request, format, format_name);
}

// Why a PIN operation refused the key of a key block (a block of another
// usage, algorithm or mode of use).
std::string PinKeyDetail(const Request& request, int status, int format, bool encipher) {
  if (!request.Has("key-block")) return "";
  return KeyBlockUsageDetail(request, "key-block", status,
                             std::string(encipher ? "enciphering" : "deciphering") + " a " +
                                 FormatName(format) + " block takes a PIN key (P0) of algorithm " +
                                 (format == 4 ? "A" : "T") + " and mode of use " +
                                 (encipher ? "E" : "D") + ", B or N");
}

}  // namespace

std::string PinBlockNotDeciphered(const Request& request, int format, const std::string& key_name,
                                  bool check_digit) {
  std::string text = "the PIN block does not decipher to an ISO 9564-1 " + FormatName(format) +
                     " PIN field: check ";
  const bool dukpt = !request.Has(key_name) && !request.Has("key-block");
  text += dukpt ? "the BDK, the KSN" : "the key, the format";
  if (IsPanBound(format)) {
    text += " and the PAN";
    if (check_digit && format != 4) {
      text += " (and whether it ends in a check digit: " + request.Shown("pan-check-digit") +
              " yes or no)";
    }
  } else if (dukpt) {
    text += " and the format";
  }
  if (dukpt && request.Has("ksn") && IsAesKsn(KsnArgument(request))) {
    text += "; for a 24-digit KSN also the other " + request.Shown("derivation") +
            " (library or standard)";
  }
  return text;
}

Result InterfacePin(const Request& request) {
  if (request.Flag("field")) {
    throw UsageError(request.Shown("field"),
                     "shows the PIN field of the DUKPT form only (--bdk of 32 digits and --ksn, "
                     "without --format or --working-key)");
  }
  int format = 0;
  Bytes block;
  if (request.Has("format") || request.Has("key") || request.Has("key-block")) {
    format = FormatArgument(request, "format", -1);
    block = BlockArgument(request, format);
  } else {
    // As in the DUKPT form, the block's length tells format 0 from 4.
    block = HexArgument(request, "block", {{16, kBlockOfFormat[0]}, {32, kBlockOfFormat[4]}});
    format = block.size() == 16 ? 4 : 0;
  }
  const std::string pan = PinPanFor(request, format);
  const KeyHandle key = PinKeyArgument(request, "key", format, "format");
  char pin[16];
  std::size_t length = sizeof pin;
  const int status = decryptdll_pin_block_decipher(key.get(), format, pan.data(), pan.size(),
                                                   block.data(), block.size(), pin, &length);
  Require(status, "decryptdll_pin_block_decipher",
          status == DECRYPTDLL_ERROR_BAD_FORMAT
              ? PinBlockNotDeciphered(request, format, "key", true)
              : PinKeyDetail(request, status, format, false));
  WipedString clear{std::string(pin, length - 1)};
  OPENSSL_cleanse(pin, sizeof pin);
  Result result;
  result.Add("pin", clear.text, Result::kBare);
  return result;
}

Result InterfacePinBlock(const Request& request) {
  int fallback = -1;
  if (!request.Has("key") && !request.Has("key-block")) {
    fallback = IsAesKsn(KsnArgument(request)) ? 4 : 0;
  }
  const int format = FormatArgument(request, "format", fallback);
  const std::string pan = PinPanFor(request, format);
  const WipedString pin{PinArgument(request, "pin")};
  const Bytes fill = FillArgument(request, format);
  const KeyHandle key = PinKeyArgument(request, "key", format, "format");
  uint8_t block[16];
  std::size_t length = sizeof block;
  const int status = decryptdll_pin_block_encipher(
      key.get(), format, pin.text.data(), pin.text.size(), pan.data(), pan.size(),
      fill.empty() ? nullptr : fill.data(), fill.size(), block, &length);
  Require(status, "decryptdll_pin_block_encipher", PinKeyDetail(request, status, format, true));
  Result result;
  result.Add("block", Hex(block, length), Result::kBare);
  return result;
}

Result PinTranslate(const Request& request) {
  const int from = FormatArgument(request, "from-format", -1);
  const int to = FormatArgument(request, "to-format", -1);
  const std::string pan = PanFor(request, IsPanBound(from) || IsPanBound(to));
  const Bytes block = BlockArgument(request, from);
  const Bytes fill = FillArgument(request, to);
  const KeyHandle from_key = PinKeyArgument(request, "from-key", from, "from-format");
  const KeyHandle to_key = StaticPinKey(request, "to-key", to);
  uint8_t out[16];
  std::size_t length = sizeof out;
  const int status = decryptdll_pin_block_translate(
      from_key.get(), from, to_key.get(), to, pan.data(), pan.size(),
      fill.empty() ? nullptr : fill.data(), fill.size(), block.data(), block.size(), out, &length);
  std::string detail;
  if (status == DECRYPTDLL_ERROR_BAD_FORMAT) {
    detail = PinBlockNotDeciphered(request, from, "from-key", false);
  }
  if (status == DECRYPTDLL_ERROR_UNSUPPORTED && to == 1) {
    detail = "ISO 9564-1 translates into format 1 only from format 1 (" +
             request.Shown("to-format") + ")";
  }
  Require(status, "decryptdll_pin_block_translate", detail);
  Result result;
  result.Add("block", Hex(out, length), Result::kBare);
  return result;
}

}  // namespace decryptdll_tool
