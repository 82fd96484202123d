// Key blocks (ANSI X9.143 versions A-D) on arbitrary input, one of three
// runs chosen by the first byte:
//  0: unwrap the rest as key block text under the fixed KBPK of its version
//     letter (the KBPKs of the published examples) or a KBPK of a fuzzed
//     length; a success must hold a key of a length its algorithm has, and
//     re-wraps to version D and back to the same key; a refusal leaves no key.
//  1: wrap a fuzzed key under a header built from fuzzed fields and optional
//     blocks; a success must unwrap to the same key and header, and the
//     block with any one character changed must be refused.
//  2: combine fuzzed key components; a success is their exclusive-or.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "keyblock/keyblock.h"

using namespace decryptdll;
using namespace decryptdll::fuzz;

namespace {

// Tests key blocks by inverse operations: what is wrapped is unwrapped and compared, what is
// unwrapped is moved to version D and opened again, and combined components are recomputed here.
// The first input byte chooses the run, and in the unwrapping run it also decides whether the KBPK
// is resized. These four constants are shared by the runs through KbpkOf, so a block is normally
// opened with the key that belongs to its version letter. After a refusal, a run checks that no
// key or block came back and ends.
const std::vector<uint8_t> kKbpkA = {0x89, 0xE8, 0x8C, 0xF7, 0x93, 0x14, 0x44, 0xF3,
                                     0x34, 0xBD, 0x75, 0x47, 0xFC, 0x3F, 0x38, 0x0C};
const std::vector<uint8_t> kKbpkB = {0xDD, 0x75, 0x15, 0xF2, 0xBF, 0xC1, 0x7F, 0x85,
                                     0xCE, 0x48, 0xF3, 0xCA, 0x25, 0xCB, 0x21, 0xF6};
const std::vector<uint8_t> kKbpkC = {0xB8, 0xED, 0x59, 0xE0, 0xA2, 0x79, 0xA2, 0x95,
                                     0xE9, 0xF5, 0xED, 0x79, 0x44, 0xFD, 0x06, 0xB9};
const std::vector<uint8_t> kKbpkD = {
    0x88, 0xE1, 0xAB, 0x2A, 0x2E, 0x3D, 0xD3, 0x8C, 0x1F, 0xA0, 0x39, 0xA5, 0x36, 0x50, 0x0C, 0xC8,
    0xA8, 0x7A, 0xB9, 0xD6, 0x2D, 0xC9, 0x2C, 0x01, 0x05, 0x8F, 0xA7, 0x9F, 0x44, 0x65, 0x7D, 0xE6};

// Any letter other than A, B or C gets the version D key, so an invalid version still has a KBPK
// to be tried with.
const std::vector<uint8_t>& KbpkOf(char version) {
  switch (version) {
    case 'A':
      return kKbpkA;
    case 'B':
      return kKbpkB;
    case 'C':
      return kKbpkC;
    default:
      return kKbpkD;
  }
}

// Sizes are compared first so that memcmp stays within both buffers. The empty case skips memcmp,
// which must not be given null pointers even for a length of 0.
bool SameKey(const SecureBuffer& key, const std::vector<uint8_t>& expected) {
  return key.size() == expected.size() &&
         (key.empty() || std::memcmp(key.data(), expected.data(), key.size()) == 0);
}

void UnwrapText(FuzzInput& input, uint8_t selector) {
  const std::vector<uint8_t> rest = input.Rest();
  const std::string text(rest.begin(), rest.end());
  // A copy, because the next line may resize it; the empty text is handled before text[0] is
  // looked at.
  std::vector<uint8_t> kbpk = KbpkOf(text.empty() ? 'D' : text[0]);
  // Gives lengths from 0 to 39. Selector 0x30 is 48, and 48 % 40 cuts the key to 8 bytes; selector
  // 0x12 is 18, which extends a 16-byte key with two zero bytes.
  if (selector & 0x10) kbpk.resize(selector % 40);
  const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, text);
  if (!unwrapped.status.ok()) {
    FUZZ_CHECK(unwrapped.key.empty());
    // The error position may lie past the end of a text shorter than the fixed header, but not
    // past that header's length.
    FUZZ_CHECK(unwrapped.status.position <= std::max(text.size(), kFixedHeaderLength));
    return;
  }
  FUZZ_CHECK(KeyLengthFits(unwrapped.header.algorithm, unwrapped.key.size()));
  KeyBlockHeader header;
  std::size_t header_length = 0;
  // Whatever unwraps must also pass the header parser on its own.
  FUZZ_CHECK(ParseKeyBlockHeader(text, header, header_length).ok());
  const WrapResult moved = RewrapKeyBlock(kbpk, text, kKbpkD, 'D');
  if (!moved.status.ok()) {
    // Only a block that no longer fits: too long once re-padded.
    FUZZ_CHECK(moved.status.error == KeyBlockError::kTooLong ||
               moved.status.error == KeyBlockError::kBadOptionalBlocks);
    return;
  }
  const UnwrapResult back = UnwrapKeyBlock(kKbpkD, moved.key_block);
  FUZZ_CHECK(back.status.ok());
  FUZZ_CHECK(back.key == unwrapped.key);
}

// Builds a header mostly from listed values, with an occasional arbitrary version, usage or key
// version, so that wraps succeed often enough to reach the round trip while bad fields are still
// tried.
void WrapFuzzed(FuzzInput& input) {
  static constexpr char kVersions[] = "ABCD";
  static constexpr const char* kUsages[] = {"B0", "B1", "D0", "K0", "K1",
                                            "M3", "P0", "S0", "V2", "12"};
  static constexpr char kAlgorithms[] = "TADHRE5Q";
  static constexpr char kModes[] = "BCDEGNSTVXYQ";
  static constexpr char kExportabilities[] = "ENSX";
  static constexpr const char* kIds[] = {"KS", "IK", "KC", "KP", "TS", "PB", "LB", "9X", "CT"};
  KeyBlockHeader header;
  // The bounds of these draws match the last index of each table, so a table and its bound must
  // change together.
  header.version = kVersions[input.Small(0, 3)];
  if (input.Small(0, 15) == 0) header.version = static_cast<char>(input.Byte());
  header.key_usage = kUsages[input.Small(0, 9)];
  if (input.Small(0, 15) == 0) header.key_usage = input.Text();
  header.algorithm = kAlgorithms[input.Small(0, 7)];
  header.mode_of_use = kModes[input.Small(0, 11)];
  header.key_version = input.Small(0, 3) == 0 ? input.Text() : "00";
  header.exportability = kExportabilities[input.Small(0, 3)];
  const int blocks = input.Small(0, 4);
  for (int i = 0; i < blocks; ++i) {
    OptionalBlock block;
    block.id = kIds[input.Small(0, 8)];
    block.value = input.Text(input.Small(0, 7) == 0);
    header.optional_blocks.push_back(std::move(block));
  }
  const std::vector<uint8_t> key = input.Chunk(input.Small(0, 7) == 0);
  const std::vector<uint8_t> padding = input.Bool() ? input.Chunk() : std::vector<uint8_t>{};
  WrapOptions options;
  options.obfuscate_key_length = input.Bool();
  options.padding = padding;
  // Drawn before the block exists, so the position is reduced to the block's length only later.
  const std::size_t flip_at = input.Uint16();
  const uint8_t flip_to = input.Byte();

  const std::vector<uint8_t>& kbpk = KbpkOf(header.version);
  const WrapResult wrapped = WrapKeyBlock(kbpk, header, key, options);
  if (!wrapped.status.ok()) {
    FUZZ_CHECK(wrapped.key_block.empty());
    return;
  }
  const std::string& block = wrapped.key_block;
  FUZZ_CHECK(block.size() <= kMaxKeyBlockLength);
  const UnwrapResult unwrapped = UnwrapKeyBlock(kbpk, block);
  FUZZ_CHECK(unwrapped.status.ok());
  FUZZ_CHECK(SameKey(unwrapped.key, key));
  FUZZ_CHECK(unwrapped.header.key_usage == header.key_usage);
  FUZZ_CHECK(unwrapped.header.algorithm == header.algorithm);
  // The unwrapped header may hold more blocks than were given, such as a padding block added by
  // the wrap. The given ones must come first and in order, since the loop compares by index.
  FUZZ_CHECK(unwrapped.header.optional_blocks.size() >= header.optional_blocks.size());
  for (std::size_t i = 0; i < header.optional_blocks.size(); ++i) {
    FUZZ_CHECK(unwrapped.header.optional_blocks[i].id == header.optional_blocks[i].id);
    FUZZ_CHECK(unwrapped.header.optional_blocks[i].value == header.optional_blocks[i].value);
  }
  std::string altered = block;
  // Position 1000 in a block of 96 characters becomes 40.
  const std::size_t at = flip_at % altered.size();
  // Writing the same character would leave a valid block, which must not be refused.
  if (static_cast<uint8_t>(altered[at]) == flip_to) return;
  altered[at] = static_cast<char>(flip_to);
  // The KBPK stays that of the original version, even when the changed character is the version
  // letter at index 0.
  const UnwrapResult refused = UnwrapKeyBlock(kbpk, altered);
  FUZZ_CHECK(!refused.status.ok());
  FUZZ_CHECK(refused.key.empty());
}

// Combines up to five components, zero included, with check values and methods that may be absent,
// and compares the result with an exclusive-or computed here.
void CombineFuzzed(FuzzInput& input) {
  static constexpr char kAlgorithms[] = "TDAR";
  const char algorithm = kAlgorithms[input.Small(0, 3)];
  const int count = input.Small(0, 5);
  std::vector<std::vector<uint8_t>> values, kcvs;
  for (int i = 0; i < count; ++i) {
    values.push_back(input.Chunk());
    kcvs.push_back(input.Bool() ? input.Chunk() : std::vector<uint8_t>{});
  }
  std::vector<KeyComponent> components;
  for (int i = 0; i < count; ++i) {
    KeyComponent component{values[i], kcvs[i], std::nullopt};
    // The first draw decides whether a method is named at all, the second which one; otherwise it
    // stays nullopt.
    if (input.Bool()) component.method = input.Bool() ? KcvMethod::kCmac : KcvMethod::kLegacy;
    components.push_back(component);
  }
  const CombinedKey combined = CombineKeyComponents(algorithm, components);
  if (!combined.status.ok()) {
    FUZZ_CHECK(combined.key.empty());
    return;
  }
  // Relies on success implying at least one component, all of the same length; otherwise values[0]
  // or values[i][j] would be out of range. Bytes 0x12 and 0x34 combine to 0x26.
  std::vector<uint8_t> expected = values[0];
  for (int i = 1; i < count; ++i) {
    for (std::size_t j = 0; j < expected.size(); ++j) expected[j] ^= values[i][j];
  }
  FUZZ_CHECK(SameKey(combined.key, expected));
  FUZZ_CHECK(combined.check_value_length == 3 || combined.check_value_length == 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  switch (selector % 3) {
    case 0:
      // Only this run takes the selector as well, for its choice of KBPK length.
      UnwrapText(input, selector);
      break;
    case 1:
      WrapFuzzed(input);
      break;
    default:
      CombineFuzzed(input);
      break;
  }
  return 0;
}
