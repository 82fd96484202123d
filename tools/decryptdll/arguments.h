// Reading the tool's arguments: hex values of the lengths a command takes,
// account numbers, PINs and choices, each refused with a message that names
// the argument and says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "command.h"
#include "library_internals.h"

namespace decryptdll_tool {

// Bytes that may be key material: wiped when they go away.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::size_t size) : bytes_(size, 0) {}
  Bytes(const Bytes& other) = default;
  Bytes& operator=(const Bytes& other);
  ~Bytes();
  uint8_t* data() noexcept { return bytes_.data(); }
  const uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
  void resize(std::size_t size);

 private:
  std::vector<uint8_t> bytes_;
};

// One length a hex argument may have, and what it means there.
struct HexLength {
  std::size_t digits;
  const char* meaning;  // "Triple-DES DUKPT"
};

// The hex argument |name| (spaces ignored, either case) with one of the
// |allowed| lengths: "--ksn: 19 hex digits; expected 20 (Triple-DES DUKPT) or
// 24 (AES DUKPT)".
Bytes HexArgument(const Request& request, const std::string& name,
                  std::initializer_list<HexLength> allowed);
// A hex argument of any even, non-zero length (or empty, when |allow_empty|),
// at most |max_bytes| bytes.
Bytes HexData(const Request& request, const std::string& name, std::size_t max_bytes,
              bool allow_empty = false);

// A primary account number: 1 to 19 decimal digits.
std::string PanArgument(const Request& request, const std::string& name);
// A PAN as printed on the card, its last digit the ISO/IEC 7812-1 check
// digit of the others (what the PAN-bound PIN-block formats take).
std::string CardPanArgument(const Request& request, const std::string& name);
// The PAN of an ISO 9564-1 format 0 or 3 block, which binds the 12
// rightmost digits of the PAN without its check digit. Whether the PAN given
// ends in a check digit is what --pan-check-digit says: yes, its last digit
// is one (dropped); no, it has none (every digit is used); not given, the
// library's rule: a PAN that passes the ISO/IEC 7812-1 (Luhn) check ends in
// its check digit, one that fails has none. The answer always ends in its
// check digit, as the library's PAN-bound calls take a PAN.
std::string Format0PanArgument(const Request& request);
// Refuses --pan-check-digit for a block of |format| 1, 2 or 4.
void RefusePanCheckDigit(const Request& request, int format);
// A PIN: 4 to 12 decimal digits (ISO 9564-1). Wiped by the caller.
std::string PinArgument(const Request& request, const std::string& name);
// One of |choices|, or |fallback| when not given.
std::string ChoiceArgument(const Request& request, const std::string& name,
                           std::initializer_list<const char*> choices, const char* fallback);
// A whole number in [low, high], or |fallback| when not given.
long NumberArgument(const Request& request, const std::string& name, long low, long high,
                    long fallback);

// The common key arguments: the 32-digit BDK, and a KSN of 20 (Triple-DES
// DUKPT) or 24 digits (AES DUKPT).
Bytes BdkArgument(const Request& request);
Bytes KsnArgument(const Request& request);
inline bool IsAesKsn(const Bytes& ksn) { return ksn.size() == 12; }
// Why no device uses the counter of a 10- or 12-byte KSN ("the KSN's counter
// is 0; ..."), or an empty text for a counter a device uses.
std::string UnusableCounterReason(const Bytes& ksn);
// For a derivation the library refused: the KSN's counter 0 (or an AES DUKPT
// counter no device uses) when that is the cause, otherwise |otherwise|.
std::string CounterOr(const Bytes& ksn, const std::string& otherwise);

// How the AES DUKPT initial key is made: --initial-key tdes|aes and
// --derivation library|standard. Both are refused for a Triple-DES KSN.
internals::AesInitialKeyMethod AesMethodArgument(const Request& request, bool aes_ksn);

// Upper-case hex of |size| bytes.
std::string Hex(const uint8_t* bytes, std::size_t size);
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace decryptdll_tool
