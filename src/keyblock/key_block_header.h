// The clear header of an ANSI X9.143 (ASC X9 TR-31) key block: the 16
// fixed characters (version, length, key usage, algorithm, mode of use, key
// version number, exportability, optional block count, reserved field) and
// the optional blocks after them, as plain values, with the checks every
// field must pass and the text they are written as.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "keyblock/key_block_error.h"
#include "keyblock/optional_block.h"

namespace decryptdll {

// The versions the engine implements: A and C (Triple-DES key variant
// binding), B (Triple-DES key derivation binding) and D (AES key derivation
// binding).
inline constexpr char kKeyBlockVersionA = 'A';
inline constexpr char kKeyBlockVersionB = 'B';
inline constexpr char kKeyBlockVersionC = 'C';
inline constexpr char kKeyBlockVersionD = 'D';

// Where the fields of the fixed header start.
namespace key_block_field {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kLength = 1;
inline constexpr std::size_t kKeyUsage = 5;
inline constexpr std::size_t kAlgorithm = 7;
inline constexpr std::size_t kModeOfUse = 8;
inline constexpr std::size_t kKeyVersion = 9;
inline constexpr std::size_t kExportability = 11;
inline constexpr std::size_t kOptionalBlockCount = 12;
inline constexpr std::size_t kReserved = 14;
inline constexpr std::size_t kOptionalBlocks = 16;
}  // namespace key_block_field

// The fixed header's length, and the largest key block its four length
// digits can state.
inline constexpr std::size_t kFixedHeaderLength = 16;
inline constexpr std::size_t kMaxKeyBlockLength = 9999;
inline constexpr std::size_t kMaxOptionalBlocks = 99;

struct KeyBlockHeader {
  char version = kKeyBlockVersionD;
  std::string key_usage = "P0";  // two characters, e.g. B0 P0 M3 D0 K0 B1
  char algorithm = 'A';          // A AES, T Triple-DES, D DES, H HMAC, R RSA, E EC, S DSA
  char mode_of_use = 'E';        // B C D E G N S T V X Y
  std::string key_version = "00";
  char exportability = 'E';  // E, N or S
  std::string reserved = "00";
  std::vector<OptionalBlock> optional_blocks;

  // The first optional block of |id|, or null.
  const OptionalBlock* Find(std::string_view id) const noexcept;
};

// CheckKeyBlockVersion answers kOk for A-D, kUnsupportedVersion for the
// versions defined elsewhere but not implemented here (ISO 20038 E, the
// numeric proprietary versions), kBadVersion otherwise.
KeyBlockError CheckKeyBlockVersion(char version) noexcept;

// The cipher block of a version (8 for A, B and C, 16 for D) and the length
// of its MAC (4 for A and C, 8 for B, 16 for D); 0 for other versions.
std::size_t KeyBlockCipherBlockSize(char version) noexcept;
std::size_t KeyBlockMacSize(char version) noexcept;

// CheckKeyBlockHeader checks every field of |header| as a wrap writes it:
// the version, each fixed field, the optional blocks (identifiers, repeated
// ones, the padding block last, each content's format) and that they end
// the header on a cipher block boundary. The position is where the field
// would stand in the written header.
KeyBlockStatus CheckKeyBlockHeader(const KeyBlockHeader& header);

// KeyBlockHeaderLength is the length of the written header (fixed part and
// optional blocks).
std::size_t KeyBlockHeaderLength(const KeyBlockHeader& header) noexcept;

// AppendKeyBlockHeader writes the header of a key block of |block_length|
// characters (at most 9999) to |out|; the fields are written as they are,
// without checks.
void AppendKeyBlockHeader(const KeyBlockHeader& header, std::size_t block_length, std::string& out);

// ParseKeyBlockHeader reads and checks the header of the key block |text|:
// the version, the length digits against the length of |text|, each fixed
// field and each optional block, as CheckKeyBlockHeader does, at their
// positions in |text|. |header_length| receives where the encrypted key
// field starts. Needs no key; the cryptographic fields are not read.
KeyBlockStatus ParseKeyBlockHeader(std::string_view text, KeyBlockHeader& header,
                                   std::size_t& header_length);

// ParseHeaderToWrap reads the header a caller gives to wrap a key under:
// the 16 fixed characters and the optional blocks they count, the four
// length digits ignored (the wrap computes them), and nothing after the
// last optional block. Only the layout is read here (the fixed fields'
// places, each optional block's identifier and length): WrapKeyBlock checks
// the fields and adds the padding block a boundary needs.
KeyBlockStatus ParseHeaderToWrap(std::string_view text, KeyBlockHeader& header);

}  // namespace decryptdll
