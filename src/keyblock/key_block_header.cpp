// The key block header: the value sets of the fixed fields (ANSI X9.143
// key usage, algorithm, mode of use, key version number and exportability,
// numeric values being reserved for proprietary use), the optional block
// rules, and the header text.
#include "keyblock/key_block_header.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace decryptdll {
namespace {

namespace field = key_block_field;

// Checks, writes and reads the clear header of a key block. CheckFixedFields and
// CheckOptionalBlocks hold the shared rules: CheckKeyBlockHeader applies them to a filled
// structure, ParseKeyBlockHeader to fields it has just read from text. ParseHeaderToWrap only
// splits text into fields, so its result still has to pass CheckKeyBlockHeader. Positions in a
// refusal are character offsets, taken from the fixed field offsets or summed from optional block
// lengths. Nothing is kept between calls.
constexpr std::string_view kKeyUsages[] = {
    "B0", "B1", "B2", "B3",                                // DUKPT and derivation
    "C0",                                                  // card verification
    "D0", "D1", "D2", "D3",                                // data encryption
    "E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7",        // EMV/chip
    "I0",                                                  // initialization vector
    "K0", "K1", "K2", "K3", "K4",                          // key encryption
    "M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8",  // MAC
    "P0", "P1",                                            // PIN
    "S0", "S1", "S2",                                      // asymmetric
    "V0", "V1", "V2", "V3", "V4"};                         // PIN verification
constexpr std::string_view kAlgorithms = "ADEHRST";
constexpr std::string_view kModesOfUse = "BCDEGNSTVXY";
constexpr std::string_view kExportabilities = "ENS";

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsAlphanumeric(char c) noexcept {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool Contains(std::string_view set, char c) noexcept {
  return c != '\0' && set.find(c) != std::string_view::npos;
}

// Two digits pass without a table lookup, so 10 is accepted. A mixed pair such as 1A has to be in
// the table and is refused.
bool IsKeyUsage(std::string_view usage) noexcept {
  if (usage.size() != 2) return false;
  if (IsDigit(usage[0]) && IsDigit(usage[1])) return true;
  return std::find(std::begin(kKeyUsages), std::end(kKeyUsages), usage) != std::end(kKeyUsages);
}

// A letter of |set| or a digit (proprietary).
bool IsCodeOf(std::string_view set, char c) noexcept { return IsDigit(c) || Contains(set, c); }

bool IsKeyVersion(std::string_view version) noexcept {
  return version.size() == 2 && IsAlphanumeric(version[0]) && IsAlphanumeric(version[1]);
}

// Blocks that the library reads may appear once: a second KC or KP would
// leave open which one was checked.
bool MayRepeat(std::string_view id) noexcept {
  return id != "KS" && id != "IK" && id != "KC" && id != "KP" && id != "TS" && id != "PB";
}

// Tests the fields in header order and stops at the first bad one, so the leftmost is reported.
// The reserved field and the optional block count are not covered; both callers check those
// themselves.
KeyBlockStatus CheckFixedFields(const KeyBlockHeader& header) {
  const KeyBlockError version = CheckKeyBlockVersion(header.version);
  if (version != KeyBlockError::kOk) return {version, field::kVersion};
  if (!IsKeyUsage(header.key_usage)) return {KeyBlockError::kBadKeyUsage, field::kKeyUsage};
  if (!IsCodeOf(kAlgorithms, header.algorithm)) {
    return {KeyBlockError::kBadAlgorithm, field::kAlgorithm};
  }
  if (!IsCodeOf(kModesOfUse, header.mode_of_use)) {
    return {KeyBlockError::kBadModeOfUse, field::kModeOfUse};
  }
  if (!IsKeyVersion(header.key_version)) {
    return {KeyBlockError::kBadKeyVersion, field::kKeyVersion};
  }
  if (!Contains(kExportabilities, header.exportability)) {
    return {KeyBlockError::kBadExportability, field::kExportability};
  }
  return {};
}

// The optional blocks, each starting at |positions[i]|, and the header's end
// |header_length| on a cipher block boundary.
KeyBlockStatus CheckOptionalBlocks(const KeyBlockHeader& header,
                                   const std::vector<std::size_t>& positions,
                                   std::size_t header_length) {
  const auto& blocks = header.optional_blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const OptionalBlock& block = blocks[i];
    if (!IsOptionalBlockId(block.id) || OptionalBlockLength(block) == 0) {
      return {KeyBlockError::kBadOptionalBlocks, positions[i]};
    }
    if (block.id == "PB" && i + 1 != blocks.size()) {
      return {KeyBlockError::kBadOptionalBlocks, positions[i]};
    }
    if (!MayRepeat(block.id)) {
      // Looks only at earlier blocks, so the position reported is that of the second occurrence.
      // Both callers limit the list to 99 blocks, which keeps the nested loop short.
      for (std::size_t j = 0; j < i; ++j) {
        if (blocks[j].id == block.id) return {KeyBlockError::kBadOptionalBlocks, positions[i]};
      }
    }
    if (CheckOptionalBlockValue(block) != KeyBlockError::kOk) {
      return {KeyBlockError::kBadOptionalBlockValue, positions[i]};
    }
  }
  // The divisor is not zero, because both callers have already accepted the version as A to D. A
  // header of 16 + 8 = 24 characters ends on a boundary for version B (block 8) but not for D
  // (block 16).
  if (header_length % KeyBlockCipherBlockSize(header.version) != 0) {
    return {KeyBlockError::kBadOptionalBlocks, field::kOptionalBlocks};
  }
  return {};
}

// The decimal value of |text|, or -1.
int Decimal(std::string_view text) noexcept {
  // Empty text gives 0, and leading zeros are accepted. There is no overflow check; the callers
  // pass two or four digits, which fit an int.
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Fills from the right, so 96 in four digits becomes 0096. A value too large loses its high
// digits, 12345 becoming 2345, so callers must keep it in range.
void AppendDecimal(std::size_t value, std::size_t digits, std::string& out) {
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0; value /= 10) text[i] = static_cast<char>('0' + value % 10);
  out += text;
}

}  // namespace

// The pointer refers to an element of |optional_blocks| and is invalid once that vector is resized
// or destroyed.
const OptionalBlock* KeyBlockHeader::Find(std::string_view id) const noexcept {
  for (const OptionalBlock& block : optional_blocks) {
    if (block.id == id) return &block;
  }
  return nullptr;
}

KeyBlockError CheckKeyBlockVersion(char version) noexcept {
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionB:
    case kKeyBlockVersionC:
    case kKeyBlockVersionD:
      return KeyBlockError::kOk;
    case 'E':
      return KeyBlockError::kUnsupportedVersion;
    default:
      // Lower-case a to d also arrive here and count as bad versions.
      return IsDigit(version) ? KeyBlockError::kUnsupportedVersion : KeyBlockError::kBadVersion;
  }
}

std::size_t KeyBlockCipherBlockSize(char version) noexcept {
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionB:
    case kKeyBlockVersionC:
      return 8;
    case kKeyBlockVersionD:
      return 16;
    default:
      return 0;
  }
}

// Counted in bytes; as hexadecimal text the MAC takes twice as many characters, 16 for version B.
std::size_t KeyBlockMacSize(char version) noexcept {
  switch (version) {
    case kKeyBlockVersionA:
    case kKeyBlockVersionC:
      return 4;
    case kKeyBlockVersionB:
      return 8;
    case kKeyBlockVersionD:
      return 16;
    default:
      return 0;
  }
}

// A plain sum without rounding, so the result can fall short of a cipher block boundary until a
// padding block is added.
std::size_t KeyBlockHeaderLength(const KeyBlockHeader& header) noexcept {
  std::size_t length = kFixedHeaderLength;
  for (const OptionalBlock& block : header.optional_blocks) length += OptionalBlockLength(block);
  return length;
}

KeyBlockStatus CheckKeyBlockHeader(const KeyBlockHeader& header) {
  if (const KeyBlockStatus fixed = CheckFixedFields(header); !fixed.ok()) return fixed;
  // The count is written in two digits, and 100 blocks would come out as 00.
  if (header.optional_blocks.size() > kMaxOptionalBlocks) {
    return {KeyBlockError::kBadOptionalBlocks, field::kOptionalBlockCount};
  }
  if (header.reserved != "00") return {KeyBlockError::kBadReserved, field::kReserved};
  std::vector<std::size_t> positions;
  positions.reserve(header.optional_blocks.size());
  std::size_t at = kFixedHeaderLength;
  // Offsets are worked out before any block is checked, so that a refusal can name the place the
  // block would take in the written header.
  for (const OptionalBlock& block : header.optional_blocks) {
    positions.push_back(at);
    at += OptionalBlockLength(block);
  }
  return CheckOptionalBlocks(header, positions, at);
}

// The order of these appends must match the offsets in key_block_field. Strings go out at whatever
// size they have, so a key usage of three characters would shift every later field;
// CheckKeyBlockHeader rules that out beforehand.
void AppendKeyBlockHeader(const KeyBlockHeader& header, std::size_t block_length,
                          std::string& out) {
  out += header.version;
  AppendDecimal(block_length, 4, out);
  out += header.key_usage;
  out += header.algorithm;
  out += header.mode_of_use;
  out += header.key_version;
  out += header.exportability;
  AppendDecimal(header.optional_blocks.size(), 2, out);
  out += header.reserved;
  for (const OptionalBlock& block : header.optional_blocks) AppendOptionalBlock(block, out);
}

// After a refusal |header| holds whatever was read up to that point and |header_length| is 0, as
// it is set only at the end.
KeyBlockStatus ParseKeyBlockHeader(std::string_view text, KeyBlockHeader& header,
                                   std::size_t& header_length) {
  header = KeyBlockHeader{};
  header_length = 0;
  if (text.empty()) return {KeyBlockError::kBadLength, field::kLength};
  header.version = text[field::kVersion];
  // The version is judged before the size, so a short text with an unknown version is refused for
  // its version.
  const KeyBlockError version = CheckKeyBlockVersion(header.version);
  if (version != KeyBlockError::kOk) return {version, field::kVersion};
  // From here on the text has at least 16 characters, which keeps every fixed offset below in
  // range.
  if (text.size() < kFixedHeaderLength) return {KeyBlockError::kBadLength, field::kLength};
  const int length = Decimal(text.substr(field::kLength, 4));
  // The digits state the whole text, not just the header: a block of 96 characters must carry
  // 0096. The sign is tested first because -1 would turn into a huge size_t.
  if (length < 0 || static_cast<std::size_t>(length) != text.size()) {
    return {KeyBlockError::kBadLength, field::kLength};
  }
  header.key_usage.assign(text.substr(field::kKeyUsage, 2));
  header.algorithm = text[field::kAlgorithm];
  header.mode_of_use = text[field::kModeOfUse];
  header.key_version.assign(text.substr(field::kKeyVersion, 2));
  header.exportability = text[field::kExportability];
  if (const KeyBlockStatus fixed = CheckFixedFields(header); !fixed.ok()) return fixed;
  const int count = Decimal(text.substr(field::kOptionalBlockCount, 2));
  if (count < 0) return {KeyBlockError::kBadOptionalBlocks, field::kOptionalBlockCount};
  header.reserved.assign(text.substr(field::kReserved, 2));
  if (header.reserved != "00") return {KeyBlockError::kBadReserved, field::kReserved};

  std::vector<std::size_t> positions;
  positions.reserve(static_cast<std::size_t>(count));
  // Two digits limit the count to 99, so this allocation stays small whatever the text claims.
  header.optional_blocks.resize(static_cast<std::size_t>(count));
  std::size_t at = kFixedHeaderLength;
  for (OptionalBlock& block : header.optional_blocks) {
    positions.push_back(at);
    // |at| is the running offset: each read starts where the previous block ended, and the final
    // value is the header's end.
    if (const KeyBlockStatus read = ReadOptionalBlock(text, at, block); !read.ok()) return read;
  }
  if (const KeyBlockStatus blocks = CheckOptionalBlocks(header, positions, at); !blocks.ok()) {
    return blocks;
  }
  header_length = at;
  return {};
}

KeyBlockStatus ParseHeaderToWrap(std::string_view text, KeyBlockHeader& header) {
  // Clears optional blocks and fields left from an earlier use of |header|.
  header = KeyBlockHeader{};
  if (text.size() < kFixedHeaderLength) return {KeyBlockError::kBadLength, field::kLength};
  header.version = text[field::kVersion];
  header.key_usage.assign(text.substr(field::kKeyUsage, 2));
  header.algorithm = text[field::kAlgorithm];
  header.mode_of_use = text[field::kModeOfUse];
  header.key_version.assign(text.substr(field::kKeyVersion, 2));
  header.exportability = text[field::kExportability];
  header.reserved.assign(text.substr(field::kReserved, 2));
  const int count = Decimal(text.substr(field::kOptionalBlockCount, 2));
  if (count < 0) return {KeyBlockError::kBadOptionalBlocks, field::kOptionalBlockCount};
  header.optional_blocks.resize(static_cast<std::size_t>(count));
  std::size_t at = kFixedHeaderLength;
  for (OptionalBlock& block : header.optional_blocks) {
    if (const KeyBlockStatus read = ReadOptionalBlock(text, at, block); !read.ok()) return read;
  }
  // Text beyond the counted blocks is refused at its first character: with a count of 00 and 20
  // characters, at position 16. No boundary is tested, since the wrap may still add a padding
  // block.
  if (at != text.size()) return {KeyBlockError::kBadOptionalBlocks, at};
  return {};
}

}  // namespace decryptdll
