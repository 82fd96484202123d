// The batch command's fast path for PIN lines: the DUKPT PIN lines of a run
// that the library's batch call (decryptdll_dukpt_pin_decipher_batch) can
// answer exactly as the pin command's normal path does, deciphered in one
// call, their answers written as the normal path writes them.
//
// A line is taken when it is {"op":"pin"} with "bdk" (32 hex digits),
// "ksn", "pan" (1 to 19 digits), "block" and at most an "id", and either
//  - a 20-digit KSN and a 16-digit block: Triple-DES DUKPT, ISO 9564-1
//    format 0, which the pin command deciphers with the legacy export
//    Format4_PIN_Block_Decipherment. That export takes a PAN failing the
//    ISO/IEC 7812-1 check as one given without its check digit; the
//    interface takes the PAN with it, so such a PAN (of at most 18 digits)
//    is handed over with the check digit that completes it, which gives the
//    same PAN field; or
//  - a 24-digit KSN and a 32-digit block: AES DUKPT, ISO 9564-1 format 4,
//    which the pin command deciphers with FormatX_PIN_Block_Decipherment
//    under the library's own AES initial key (DECRYPTDLL_DUKPT_FROM_BDK_LEGACY
//    in the interface).
// A taken line whose item the batch call refuses (a KSN counter with more
// one-bits than a device uses, which the legacy exports still take, a PAN
// failing the check in format 4) is tried with the very export call the pin
// command makes for it, with the same arguments. Any other line, and any
// line that call refuses too (a counter of 0, a block that does not
// decipher to a PIN field), is answered by the normal path, so that its
// answer or error is the one it always was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decryptdll/decryptdll.h"
#include "pin_line_reader.h"
#include "wiped_text.h"

namespace decryptdll_tool {

// One thread's BDK handles, made once per BDK and kept across runs (a batch
// has few BDKs). The bytes are compared in constant time and wiped with the
// handles.
class BdkHandles {
 public:
  BdkHandles() = default;
  BdkHandles(const BdkHandles&) = delete;
  BdkHandles& operator=(const BdkHandles&) = delete;
  ~BdkHandles() { Clear(); }

  // The handle of |bdk| for |algorithm| (DECRYPTDLL_ALGORITHM_TDES or _AES),
  // or null when the handles of this run are full or the library refuses.
  // Handles stay valid until StartRun.
  decryptdll_key_t Get(int algorithm, const uint8_t bdk[16]);
  // Starts a run of lines: when full, the handles are destroyed.
  void StartRun();

 private:
  struct Entry {
    int algorithm = 0;
    std::array<uint8_t, 16> bytes{};
    decryptdll_key_t key = nullptr;
  };
  static constexpr std::size_t kMaxHandles = 16;
  void Clear() noexcept;

  std::array<Entry, kMaxHandles> entries_{};
  std::size_t count_ = 0;
};

// The PIN lines taken from one run of lines, then deciphered and answered.
class PinLineBatch {
 public:
  PinLineBatch(PinLineReader& reader, BdkHandles& bdks) : reader_(reader), bdks_(bdks) {}
  PinLineBatch(const PinLineBatch&) = delete;
  PinLineBatch& operator=(const PinLineBatch&) = delete;
  ~PinLineBatch() { Clear(); }

  // Forgets the lines taken, wiping what they left.
  void Clear() noexcept;
  // Takes |line| (readable kLinePadding bytes beyond its end), the
  // |index|th of the run, when the fast path serves it; false otherwise.
  bool Take(std::string_view line, std::size_t index);
  // Deciphers the lines taken in one call of the library, on up to
  // |threads| threads of its own, and those it refuses with the pin
  // command's export call.
  void Decipher(std::size_t threads);

  // The lines taken, in the order taken.
  std::size_t size() const noexcept { return lines_.size(); }
  std::size_t index(std::size_t k) const noexcept { return lines_[k].index; }
  // Appends the answer of taken line |k| (input line |number|) and a
  // newline to |out|, when the library deciphered it; false when it did
  // not, and the line is the normal path's.
  bool AppendAnswer(std::size_t k, std::size_t number, WipedText& out) const;

 private:
  // A taken line's values (plain bytes, wiped in one pass); its id is in
  // ids_ at the same position.
  struct Line {
    std::size_t index = 0;
    std::array<uint8_t, 12> ksn{};
    std::size_t ksn_length = 0;
    std::array<uint8_t, 16> block{};
    std::size_t block_length = 0;
    std::array<char, 20> pan{};
    std::size_t pan_length = 0;        // as handed to the interface
    std::size_t pan_given_length = 0;  // as the line gives it
    std::array<uint8_t, 16> bdk_bytes{};
    decryptdll_key_t bdk = nullptr;
  };

  // The pin command's export call for |line|; true with |item|'s PIN set
  // when it deciphered the block.
  static bool DecipherAsThePinCommand(const Line& line, decryptdll_dukpt_pin_item& item);

  PinLineReader& reader_;
  BdkHandles& bdks_;
  PinLineText text_;
  std::vector<Line> lines_;
  std::vector<std::string> ids_;
  std::vector<decryptdll_dukpt_pin_item> items_;
};

}  // namespace decryptdll_tool
