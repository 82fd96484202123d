// ISO 9564-1:2017 plain-text PIN blocks of formats 0 to 4: built from a PIN,
// a PAN and the fill, and checked in full and read back.
#include <openssl/rand.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "frame/bytes.h"
#include "frame/secure_bytes.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block.h"

namespace decryptdll {
namespace {

// The PIN length a field may state (ISO 9564-1: 4 to 12 digits).
constexpr std::size_t kShortestPin = 4;
constexpr std::size_t kLongestPin = 12;
// The first eight bytes of a field as a big-endian word, nibble 0 at the
// top: the control nibble, the length nibble and the 14 body nibbles (the
// PIN digits, then the fill).
constexpr uint64_t kControlNibble = 0xF000000000000000ull;
constexpr uint64_t kBodyNibbles = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kNibbleHighBits = 0x8888888888888888ull;
// Every nibble A, the format 4 fill digit.
constexpr uint64_t kEveryNibbleA = 0xAAAAAAAAAAAAAAAAull;

// The ISO 9564-1 fill of each format's PIN field.
enum class Fill {
  kF,         // formats 0 and 2: every fill nibble F
  kAny,       // format 1: random or transaction-unique, any nibble
  kAToF,      // format 3: random nibbles from A-F
  kAAndHalf,  // format 4: every fill nibble A, then 8 random bytes
};

constexpr Fill FillOf(PinBlockFormat format) noexcept {
  switch (format) {
    case PinBlockFormat::k1:
      return Fill::kAny;
    case PinBlockFormat::k3:
      return Fill::kAToF;
    case PinBlockFormat::k4:
      return Fill::kAAndHalf;
    default:
      return Fill::kF;
  }
}

// Bit 3 of every nibble of |word| above 9 (bit 3 with bit 2 or bit 1).
constexpr uint64_t NibblesAboveNine(uint64_t word) noexcept {
  return word & ((word << 1) | (word << 2)) & kNibbleHighBits;
}

// The fill nibbles of a field that states PIN length |length| (0-15): those
// from position 2 + |length| on.
constexpr uint64_t FillNibbles(std::size_t length) noexcept { return kBodyNibbles >> (4 * length); }

// The PAN digits formats 0 and 3 take: the PAN without its check digit
// (Format0PanField keeps the rightmost 12 of them).
std::array<uint8_t, 8> Format0PanFieldOfCard(std::string_view pan) noexcept {
  return Format0PanField(pan.substr(0, pan.size() - 1));
}

// Packs the control nibble, the length nibble and the digits of |pin| into
// |word|, the fill nibbles zero. False when |pin| is not 4 to 12 decimal
// digits; every character is examined and none is branched on.
bool PackPin(unsigned control, std::string_view pin, uint64_t& word) noexcept {
  if (pin.size() < kShortestPin || pin.size() > kLongestPin) return false;
  uint64_t packed = (uint64_t{control} << 60) | (uint64_t{pin.size()} << 56);
  unsigned bad = 0;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    const unsigned digit = static_cast<uint8_t>(pin[i] - '0');
    bad |= (9u - digit) >> 31;  // 1 when the character is not '0'-'9'
    packed |= uint64_t{digit & 0x0Fu} << (52 - 4 * i);
  }
  word = packed;
  return bad == 0;
}

// Random fill nibbles A-F for all 16 nibbles of |fill| (format 3): each
// from a random byte below 252, that byte mod 6 added to A, so that the six
// letters are equally likely.
bool RandomLetterFill(SecureBytes<kPinFillSize>& fill) noexcept {
  SecureBytes<32> random;
  std::size_t used = random.size();
  for (std::size_t nibble = 0; nibble < 2 * kPinFillSize;) {
    if (used == random.size()) {
      if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return false;
      used = 0;
    }
    const unsigned byte = random[used++];
    if (byte >= 252) continue;
    const auto letter = static_cast<uint8_t>(0xA + byte % 6);
    fill[nibble / 2] |= static_cast<uint8_t>(letter << (nibble % 2 == 0 ? 4 : 0));
    ++nibble;
  }
  return true;
}

}  // namespace

bool IsPanWithCheckDigit(std::string_view pan) noexcept {
  return !pan.empty() && IsAcceptablePan(pan) && LuhnCheckPasses(pan);
}

PinBlockStatus EncodePinBlock(PinBlockFormat format, std::string_view pin, std::string_view pan,
                              PlainPinBlock& plain, std::span<const uint8_t> fill) noexcept {
  plain.bytes.Wipe();
  plain.size = 0;
  const std::size_t size = PinBlockSize(format);
  if (size == 0) return PinBlockStatus::kUnknownFormat;
  if (!fill.empty() && fill.size() != kPinFillSize) return PinBlockStatus::kBadLength;
  uint64_t word;
  if (!PackPin(static_cast<unsigned>(format), pin, word)) return PinBlockStatus::kBadPin;
  if (IsPanBound(format) && !IsPanWithCheckDigit(pan)) return PinBlockStatus::kBadPan;

  const Fill rule = FillOf(format);
  SecureBytes<kPinFillSize> chosen;
  if (rule == Fill::kF) {
    // Formats 0 and 2: no random fill to take.
  } else if (!fill.empty()) {
    std::memcpy(chosen.data(), fill.data(), kPinFillSize);
  } else if (rule == Fill::kAToF) {
    if (!RandomLetterFill(chosen)) return PinBlockStatus::kRandomFailed;
  } else if (RAND_bytes(chosen.data(), static_cast<int>(chosen.size())) != 1) {
    return PinBlockStatus::kRandomFailed;
  }
  const uint64_t fill_nibbles = FillNibbles(pin.size());
  switch (rule) {
    case Fill::kF:
      word |= fill_nibbles;
      break;
    case Fill::kAny:
      word |= LoadBigEndian64(chosen.data()) & fill_nibbles;
      break;
    case Fill::kAToF: {
      const uint64_t letters = LoadBigEndian64(chosen.data());
      if ((~NibblesAboveNine(letters) & fill_nibbles & kNibbleHighBits) != 0) {
        return PinBlockStatus::kBadFill;
      }
      word |= letters & fill_nibbles;
      break;
    }
    case Fill::kAAndHalf:
      word |= kEveryNibbleA & fill_nibbles;
      std::memcpy(plain.bytes.data() + 8, chosen.data(), kPinFillSize);
      break;
  }
  StoreBigEndian64(plain.bytes.data(), word);
  if (format == PinBlockFormat::k0 || format == PinBlockFormat::k3) {
    XorInto(std::span<uint8_t, 8>(plain.bytes.data(), 8), Format0PanFieldOfCard(pan));
  }
  plain.size = size;
  return PinBlockStatus::kDone;
}

PinBlockStatus DecodePinBlock(PinBlockFormat format, std::span<const uint8_t> plain,
                              std::string_view pan, ClearPin& pin) noexcept {
  WipeClearPin(pin);
  const std::size_t size = PinBlockSize(format);
  if (size == 0) return PinBlockStatus::kUnknownFormat;
  if (plain.size() != size) return PinBlockStatus::kBadLength;
  if (IsPanBound(format) && !IsPanWithCheckDigit(pan)) return PinBlockStatus::kBadPan;

  // Format 4 is the 16-byte field IsValidPinField and PinFromField know:
  // control 4, length, digits, fill A, the random half not examined.
  if (format == PinBlockFormat::k4) {
    return PinFromField(plain, pin) ? PinBlockStatus::kDone : PinBlockStatus::kMalformedField;
  }

  SecureBytes<8> field(plain.first<8>());
  if (format == PinBlockFormat::k0 || format == PinBlockFormat::k3) {
    XorInto(field.span(), Format0PanFieldOfCard(pan));
  }
  // The control nibble and the fill rule are checked here on the whole
  // word; the field is then put in the shape of a format 0 field (control
  // 0, every fill nibble F) so that PinFromField checks the length and the
  // digits and reads the PIN as it does for format 0. Nothing branches on
  // the nibbles.
  const uint64_t word = LoadBigEndian64(field.data());
  const auto length = static_cast<std::size_t>(word >> 56) & 0x0Fu;
  const uint64_t fill_nibbles = FillNibbles(length);
  uint64_t faults = (word >> 60) ^ static_cast<unsigned>(format);
  switch (FillOf(format)) {
    case Fill::kF:
      faults |= ~word & fill_nibbles;
      break;
    case Fill::kAToF:
      faults |= ~NibblesAboveNine(word) & fill_nibbles & kNibbleHighBits;
      break;
    default:
      break;
  }
  StoreBigEndian64(field.data(), (word & ~kControlNibble) | fill_nibbles);
  const bool read = PinFromField(field.span(), pin);
  if ((faults != 0) | !read) {
    WipeClearPin(pin);
    return PinBlockStatus::kMalformedField;
  }
  return PinBlockStatus::kDone;
}

}  // namespace decryptdll
