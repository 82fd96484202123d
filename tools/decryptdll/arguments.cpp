// Argument reading and the messages of refused arguments.
#include "arguments.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "library_internals.h"

namespace decryptdll_tool {

Bytes& Bytes::operator=(const Bytes& other) {
  if (this != &other) {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_ = other.bytes_;
  }
  return *this;
}

Bytes::~Bytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

void Bytes::resize(std::size_t size) {
  if (size <= bytes_.capacity()) {
    bytes_.resize(size, 0);
    return;
  }
  // Growing moves the bytes: wipe the old buffer.
  std::vector<uint8_t> grown(size, 0);
  std::copy(bytes_.begin(), bytes_.end(), grown.begin());
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.swap(grown);
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The hex digits of |text| without spaces, checked digit by digit.
std::string HexDigits(const Request& request, const std::string& name, const std::string& text) {
  std::string digits;
  digits.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (DigitValue(c) < 0) {
      WipeString(digits);
      std::ostringstream problem;
      if (std::isprint(static_cast<unsigned char>(c))) {
        problem << "'" << c << "'";
      } else {
        problem << "byte 0x" << std::hex << static_cast<int>(static_cast<unsigned char>(c));
      }
      problem << " (character " << std::dec << i + 1 << ") is not a hex digit";
      throw UsageError(request.Shown(name), problem.str());
    }
    digits.push_back(c);
  }
  return digits;
}

Bytes Decode(const std::string& digits) {
  Bytes out(digits.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(DigitValue(digits[2 * i]) * 16 + DigitValue(digits[2 * i + 1]));
  }
  return out;
}

}  // namespace

Bytes HexArgument(const Request& request, const std::string& name,
                  std::initializer_list<HexLength> allowed) {
  std::string expected;
  std::size_t index = 0;
  for (const HexLength& length : allowed) {
    if (index > 0) expected += index + 1 == allowed.size() ? " or " : ", ";
    expected += std::to_string(length.digits) + " (" + length.meaning + ")";
    ++index;
  }
  const std::string& text = request.Get(name, "hex digits: " + expected);
  std::string digits = HexDigits(request, name, text);
  for (const HexLength& length : allowed) {
    if (digits.size() == length.digits) {
      Bytes out = Decode(digits);
      WipeString(digits);
      return out;
    }
  }
  const std::size_t count = digits.size();
  WipeString(digits);
  throw UsageError(request.Shown(name),
                   Plural(count, "hex digit", "hex digits") + "; expected " + expected);
}

Bytes HexData(const Request& request, const std::string& name, std::size_t max_bytes,
              bool allow_empty) {
  const std::string& text = request.Get(name, "hex digits, two per byte");
  std::string digits = HexDigits(request, name, text);
  const std::size_t count = digits.size();
  if ((count == 0 && !allow_empty) || count % 2 != 0 || count / 2 > max_bytes) {
    WipeString(digits);
    std::string problem = Plural(count, "hex digit", "hex digits") + "; expected ";
    if (count / 2 > max_bytes) {
      problem += "at most " + std::to_string(2 * max_bytes);
    } else if (allow_empty) {
      problem += "an even number (two per byte)";
    } else {
      problem += "an even number above 0 (two per byte)";
    }
    throw UsageError(request.Shown(name), problem);
  }
  Bytes out = Decode(digits);
  WipeString(digits);
  return out;
}

namespace {

std::string DecimalDigits(const Request& request, const std::string& name,
                          const std::string& expected, std::size_t low, std::size_t high) {
  const std::string& text = request.Get(name, expected);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      throw UsageError(request.Shown(name), "character " + std::to_string(i + 1) +
                                                " is not a decimal digit; expected " + expected);
    }
  }
  if (text.size() < low || text.size() > high) {
    throw UsageError(request.Shown(name),
                     Plural(text.size(), "digit", "digits") + "; expected " + expected);
  }
  return text;
}

}  // namespace

std::string PanArgument(const Request& request, const std::string& name) {
  return DecimalDigits(request, name, "1 to 19 decimal digits (the card's account number)", 1, 19);
}

std::string CardPanArgument(const Request& request, const std::string& name) {
  std::string pan = PanArgument(request, name);
  if (!internals::LuhnPasses(pan)) {
    throw UsageError(request.Shown(name),
                     "the last digit is not the ISO/IEC 7812-1 check digit of the others; PIN "
                     "block formats 0, 3 and 4 take the PAN as printed on the card");
  }
  return pan;
}

namespace {

// |account| followed by its ISO/IEC 7812-1 check digit. Formats 0 and 3 read
// only the 12 rightmost digits of the account: a longer one keeps its last
// 18, so that the PAN stays within 19 digits.
std::string WithCheckDigit(std::string account) {
  if (account.size() > 18) account.erase(0, account.size() - 18);
  account.push_back('0');
  for (char digit = '0'; digit <= '9'; ++digit) {
    account.back() = digit;
    if (internals::LuhnPasses(account)) break;  // one digit of the ten passes
  }
  return account;
}

}  // namespace

std::string Format0PanArgument(const Request& request) {
  const std::string pan = PanArgument(request, "pan");
  const std::string stated = ChoiceArgument(request, "pan-check-digit", {"yes", "no"}, "");
  const bool passes = internals::LuhnPasses(pan);
  if (stated == "no") return WithCheckDigit(pan);
  if (stated == "yes") {
    if (pan.size() < 2) {
      throw UsageError(request.Shown("pan"), "1 digit; with " + request.Shown("pan-check-digit") +
                                                 " yes a PAN has digits before its check digit");
    }
    return passes ? pan : WithCheckDigit(pan.substr(0, pan.size() - 1));
  }
  return passes ? pan : WithCheckDigit(pan);
}

void RefusePanCheckDigit(const Request& request, int format) {
  if (!request.Has("pan-check-digit")) return;
  throw UsageError(request.Shown("pan-check-digit"),
                   format == 4 ? "applies to formats 0 and 3; format 4 takes the whole PAN, "
                                 "check digit included"
                               : "applies to formats 0 and 3; formats 1 and 2 take no PAN");
}

std::string PinArgument(const Request& request, const std::string& name) {
  return DecimalDigits(request, name, "4 to 12 decimal digits", 4, 12);
}

std::string ChoiceArgument(const Request& request, const std::string& name,
                           std::initializer_list<const char*> choices, const char* fallback) {
  std::string list;
  for (const char* choice : choices) {
    if (!list.empty()) list += "|";
    list += choice;
  }
  if (!request.Has(name)) return fallback;
  const std::string& value = request.Get(name, list);
  for (const char* choice : choices) {
    if (value == choice) return value;
  }
  throw UsageError(request.Shown(name), "'" + value + "' is not one of " + list);
}

long NumberArgument(const Request& request, const std::string& name, long low, long high,
                    long fallback) {
  if (!request.Has(name)) return fallback;
  const std::string& value = request.Get(name, "a number");
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || number < low || number > high) {
    throw UsageError(request.Shown(name), "'" + value + "'; expected a whole number from " +
                                              std::to_string(low) + " to " + std::to_string(high));
  }
  return number;
}

Bytes BdkArgument(const Request& request) {
  return HexArgument(request, "bdk", {{32, "a double-length BDK"}});
}

Bytes KsnArgument(const Request& request) {
  return HexArgument(request, "ksn", {{20, "Triple-DES DUKPT"}, {24, "AES DUKPT"}});
}

std::string UnusableCounterReason(const Bytes& ksn) {
  const bool aes = IsAesKsn(ksn);
  const internals::CounterState state = internals::CounterOf(ksn.data(), aes);
  if (state.usable) return "";
  if (state.counter == 0) {
    return "the KSN's counter is 0; a device's transactions start at counter 1";
  }
  const uint8_t bytes[4] = {
      static_cast<uint8_t>(state.counter >> 24), static_cast<uint8_t>(state.counter >> 16),
      static_cast<uint8_t>(state.counter >> 8), static_cast<uint8_t>(state.counter)};
  return "the KSN's counter " + (aes ? Hex(bytes, 4) : Hex(bytes + 1, 3)) + " has more than " +
         std::to_string(state.max_one_bits) + " one-bits; no device uses it";
}

std::string CounterOr(const Bytes& ksn, const std::string& otherwise) {
  const internals::CounterState state = internals::CounterOf(ksn.data(), IsAesKsn(ksn));
  if (state.counter == 0 || (IsAesKsn(ksn) && !state.usable)) return UnusableCounterReason(ksn);
  return otherwise;
}

internals::AesInitialKeyMethod AesMethodArgument(const Request& request, bool aes_ksn) {
  using Method = internals::AesInitialKeyMethod;
  for (const char* name : {"initial-key", "derivation"}) {
    if (!aes_ksn && request.Has(name)) {
      throw UsageError(request.Shown(name),
                       "applies to AES DUKPT only (a 24-digit KSN); this KSN is Triple-DES DUKPT");
    }
  }
  const std::string initial = ChoiceArgument(request, "initial-key", {"aes", "tdes"}, "aes");
  const std::string derivation =
      ChoiceArgument(request, "derivation", {"library", "standard"}, "library");
  if (initial == "tdes") {
    if (request.Has("derivation")) {
      throw UsageError(request.Shown("derivation"),
                       "applies to the AES initial key only, not to --initial-key tdes");
    }
    return Method::kTdes;
  }
  return derivation == "standard" ? Method::kStandard : Method::kLibrary;
}

std::string Hex(const uint8_t* bytes, std::size_t size) { return internals::Hex(bytes, size); }

}  // namespace decryptdll_tool
