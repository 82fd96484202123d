// The key-block functions of the decryptdll_ interface: ANSI X9.143 key
// blocks wrapped, unwrapped and re-wrapped under key handles, their optional
// blocks read, and key components combined into a handle.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "keyblock/keyblock.h"

using decryptdll::KeyBlockError;
using decryptdll::KeyBlockHeader;
using decryptdll::api::Algorithm;
using decryptdll::api::Guard;
using decryptdll::api::Key;
using decryptdll::api::KeyOf;
using decryptdll::api::Purpose;
using decryptdll::api::Status;
using decryptdll::api::Usage;

namespace {

// Turns the key block library's errors into interface codes. The casts carry codes of the
// interface's key block range through Status, so that they reach the caller as they are. Several
// errors share a code: a block that is too long and one of a bad length cannot be told apart by
// the caller.
Status StatusOf(KeyBlockError error) noexcept {
  switch (error) {
    case KeyBlockError::kOk:
      return Status::kOk;
    case KeyBlockError::kBadLength:
    case KeyBlockError::kTooLong:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_LENGTH);
    case KeyBlockError::kBadVersion:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_VERSION);
    case KeyBlockError::kUnsupportedVersion:
      return Status::kUnsupported;
    case KeyBlockError::kBadKeyUsage:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KEY_USAGE);
    case KeyBlockError::kBadAlgorithm:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM);
    case KeyBlockError::kBadModeOfUse:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_MODE_OF_USE);
    case KeyBlockError::kBadKeyVersion:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KEY_VERSION);
    case KeyBlockError::kBadExportability:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY);
    case KeyBlockError::kBadReserved:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_RESERVED);
    case KeyBlockError::kBadOptionalBlocks:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCKS);
    case KeyBlockError::kBadOptionalBlockValue:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCK_VALUE);
    case KeyBlockError::kBadKeyData:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KEY_DATA);
    case KeyBlockError::kBadMac:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_MAC);
    case KeyBlockError::kBadKeyLength:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KEY_LENGTH);
    case KeyBlockError::kWrongKbpk:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KBPK);
    case KeyBlockError::kKeyCheckValueMismatch:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KEY_CHECK_VALUE);
    case KeyBlockError::kKbpkCheckValueMismatch:
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KBPK_CHECK_VALUE);
    case KeyBlockError::kBadPadding:
    case KeyBlockError::kComponentLengthMismatch:
      return Status::kBadLength;
    case KeyBlockError::kRandomFailure:
      return Status::kRandom;
    case KeyBlockError::kTooFewComponents:
      return Status::kBadArgument;
    case KeyBlockError::kComponentCheckValueMismatch:
      return Status::kVerificationFailed;
  }
  // Reached only by a value the switch does not name, which is then reported as an internal error.
  return Status::kInternal;
}

// The key block algorithm letter of a handle's algorithm.
char LetterOf(Algorithm algorithm) noexcept {
  switch (algorithm) {
    case Algorithm::kDes:
      return 'D';
    case Algorithm::kTdes:
      return 'T';
    case Algorithm::kAes:
      return 'A';
    case Algorithm::kHmac:
      return 'H';
  }
  // Zero matches no algorithm letter, so a comparison with a header's or a version's letter fails
  // for such a value.
  return 0;
}

bool AlgorithmOfLetter(char letter, Algorithm& algorithm) noexcept {
  switch (letter) {
    case 'D':
      algorithm = Algorithm::kDes;
      return true;
    case 'T':
      algorithm = Algorithm::kTdes;
      return true;
    case 'A':
      algorithm = Algorithm::kAes;
      return true;
    case 'H':
      algorithm = Algorithm::kHmac;
      return true;
    default:
      // Letters of algorithms that handles do not support end here, and the unwrap reports them as
      // kUnsupported.
      return false;
  }
}

// The usage of a key from a key block: its key usage, narrowed by the mode
// of use where the interface tells the directions apart.
Usage UsageOf(const KeyBlockHeader& header) noexcept {
  const std::string& usage = header.key_usage;
  const char mode = header.mode_of_use;
  if (usage == "B0") return Usage::kBdk;
  if (usage == "B1") return Usage::kInitialKey;
  if (usage == "P0") return Usage::kPin;
  if (usage.size() == 2 && usage[0] == 'M' && usage[1] >= '0' && usage[1] <= '8') {
    // Only G and V narrow the usage; any other mode gives the two-way kMac. Key usage M3 with mode
    // G becomes kMacGenerate, and with mode C it becomes kMac.
    return mode == 'G' ? Usage::kMacGenerate : (mode == 'V' ? Usage::kMacVerify : Usage::kMac);
  }
  if (usage == "D0" || usage == "D1" || usage == "D2") {
    // For D0 with mode E the handle becomes kDataEncrypt, which fits kDataEncipher and not
    // kDataDecipher. PIN keys have no such split above; their direction is held by the mode of use
    // that the unwrap stores in the handle.
    return mode == 'E' ? Usage::kDataEncrypt : (mode == 'D' ? Usage::kDataDecrypt : Usage::kData);
  }
  if (usage == "K0" || usage == "K1" || usage == "K2" || usage == "K3") {
    return Usage::kKeyEncryption;
  }
  // Other key usages can still be unwrapped and held, but UsageFits accepts kOther for no purpose.
  return Usage::kOther;
}

// The KBPK of a call: a handle that may protect key blocks.
Status KbpkOf(decryptdll_key_t handle, const Key*& kbpk) noexcept {
  // |kbpk| is set even when the key does not fit, so callers go by the status.
  kbpk = KeyOf(handle);
  if (kbpk == nullptr) return Status::kBadArgument;
  return decryptdll::api::Fits(*kbpk, Purpose::kKeyBlockProtection) ? Status::kOk
                                                                    : Status::kKeyUsage;
}

// A KBPK fits a version when it is of the version's algorithm: Triple-DES
// for A, B and C, AES for D (an AES-128 KBPK and a two-key Triple-DES one
// are both 16 bytes; the handle tells them apart).
Status CheckKbpkFor(const Key& kbpk, char version) noexcept {
  // An unknown version is let through on purpose: the parser that runs later reports it with the
  // more exact version error, where a refusal here would blame the KBPK.
  if (decryptdll::CheckKeyBlockVersion(version) != KeyBlockError::kOk) return Status::kOk;
  if (decryptdll::KbpkAlgorithm(version) != LetterOf(kbpk.algorithm)) {
    return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_KBPK);
  }
  return Status::kOk;
}

std::string_view Text(const char* text, std::size_t length) noexcept {
  // For an empty text the pointer is not looked at. Callers have already refused a null pointer
  // with a length other than zero.
  return length == 0 ? std::string_view() : std::string_view(text, length);
}

// Writes |text| and a NUL under the output-buffer rule.
Status WriteText(const std::string& text, char* out, std::size_t* out_len) noexcept {
  // The NUL counts as part of the needed size: a text of 80 characters needs 81 bytes, and
  // |out_len| reports 81 both when the room is short and on success.
  const Status room = decryptdll::api::CheckOutput(out, out_len, text.size() + 1);
  if (room != Status::kOk) return room;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  *out_len = text.size() + 1;
  return Status::kOk;
}

}  // namespace

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_keyblock_wrap(decryptdll_key_t kbpk, decryptdll_key_t key, const char* header,
                         size_t header_len, char* block, size_t* block_len) {
  return Guard([&] {
    const Key* protection = nullptr;
    const Status kbpk_status = KbpkOf(kbpk, protection);
    if (kbpk_status != Status::kOk) return kbpk_status;
    const Key* wrapped = KeyOf(key);
    // A null header with length 0 passes on to the parser as an empty text, which decides what to
    // answer.
    if (wrapped == nullptr || (header == nullptr && header_len != 0)) return Status::kBadArgument;
    // Wrapping takes a key out of its handle just as an export does, so it obeys the same mark.
    if (wrapped->exportability == 'N') return Status::kKeyUsage;
    KeyBlockHeader fields;
    const Status parsed =
        StatusOf(decryptdll::ParseHeaderToWrap(Text(header, header_len), fields).error);
    if (parsed != Status::kOk) return parsed;
    // The header states the key's algorithm; a key of another one is not
    // wrapped under it.
    if (fields.algorithm != LetterOf(wrapped->algorithm)) {
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM);
    }
    // This has to wait for the parsed header, which names the version. A version D header with a
    // Triple-DES KBPK is refused here, before any wrapping.
    const Status fits = CheckKbpkFor(*protection, fields.version);
    if (fits != Status::kOk) return fits;
    // The caller's buffer is not checked until the block exists, because its length is known only
    // then. A call made to learn the size does the whole wrap, and the next call does it again.
    const decryptdll::WrapResult result =
        decryptdll::WrapKeyBlock(protection->key(), fields, wrapped->key());
    if (!result.status.ok()) return StatusOf(result.status.error);
    return WriteText(result.key_block, block, block_len);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_unwrap(decryptdll_key_t kbpk,
                                                                            const char* block,
                                                                            size_t block_len,
                                                                            decryptdll_key_t* key) {
  return Guard([&] {
    const Key* protection = nullptr;
    const Status kbpk_status = KbpkOf(kbpk, protection);
    if (kbpk_status != Status::kOk) return kbpk_status;
    if (key == nullptr || (block == nullptr && block_len != 0)) return Status::kBadArgument;
    // The version is the first character of a block, so it can be read before any parsing, but
    // only if there is one. An empty block goes on to UnwrapKeyBlock, which answers for it.
    if (block_len != 0) {
      const Status fits = CheckKbpkFor(*protection, block[0]);
      if (fits != Status::kOk) return fits;
    }
    const decryptdll::UnwrapResult result =
        decryptdll::UnwrapKeyBlock(protection->key(), Text(block, block_len));
    if (!result.status.ok()) return StatusOf(result.status.error);
    Algorithm algorithm{};
    // The block may be sound and still hold a key that no handle can take: an algorithm letter not
    // known here, or an AES key of 20 bytes. The length test also protects the copy in AssignKey,
    // which makes none.
    if (!AlgorithmOfLetter(result.header.algorithm, algorithm) ||
        result.key.size() > Key::kMaxLength ||
        !decryptdll::api::IsKeyLength(algorithm, result.key.size())) {
      return Status::kUnsupported;
    }
    decryptdll_key_t made = nullptr;
    const Status status =
        decryptdll::api::NewKey(algorithm, UsageOf(result.header), result.key, &made);
    if (status != Status::kOk) return status;
    // NewKey takes neither of these, so they are set before the caller sees the handle. From then
    // on Fits enforces the mode, and export and wrap obey the exportability.
    made->mode_of_use = result.header.mode_of_use;
    made->exportability = result.header.exportability;
    *key = made;
    return Status::kOk;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_keyblock_rewrap(decryptdll_key_t kbpk, const char* block, size_t block_len,
                           decryptdll_key_t new_kbpk, int new_version, char* out, size_t* out_len) {
  return Guard([&] {
    const Key* protection = nullptr;
    const Key* new_protection = nullptr;
    Status status = KbpkOf(kbpk, protection);
    // The new KBPK is looked at only when the old one is good, so with two bad handles the status
    // is that of the old.
    if (status == Status::kOk) status = KbpkOf(new_kbpk, new_protection);
    if (status != Status::kOk) return status;
    // Zero means that the block keeps its version. Other values must be a letter from A to D,
    // which also makes the casts to char below lossless.
    if ((block == nullptr && block_len != 0) ||
        (new_version != 0 && (new_version < 'A' || new_version > 'D'))) {
      return Status::kBadArgument;
    }
    // A key marked non-exportable leaves under no other KBPK.
    KeyBlockHeader header;
    std::size_t header_length = 0;
    // Reading the header needs no key, so exportability and both versions are settled before
    // anything is unwrapped.
    const decryptdll::KeyBlockStatus read =
        decryptdll::ParseKeyBlockHeader(Text(block, block_len), header, header_length);
    if (!read.ok()) return StatusOf(read.error);
    if (header.exportability == 'N') {
      return static_cast<Status>(DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY);
    }
    status = CheckKbpkFor(*protection, header.version);
    if (status == Status::kOk) {
      // The new KBPK is measured against the version the block will have. Moving a version B block
      // to D takes a Triple-DES |kbpk| and an AES |new_kbpk|; with |new_version| 0 both have to be
      // Triple-DES.
      status = CheckKbpkFor(*new_protection,
                            new_version != 0 ? static_cast<char>(new_version) : header.version);
    }
    if (status != Status::kOk) return status;
    const decryptdll::WrapResult result =
        decryptdll::RewrapKeyBlock(protection->key(), Text(block, block_len), new_protection->key(),
                                   static_cast<char>(new_version));
    // RewrapKeyBlock gets the whole block and both keys, so a failure of the unwrap and one of the
    // new wrap arrive in this one status.
    if (!result.status.ok()) return StatusOf(result.status.error);
    return WriteText(result.key_block, out, out_len);
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL decryptdll_keyblock_optional_block(
    const char* block, size_t block_len, size_t index, char id[3], char* value, size_t* value_len) {
  return Guard([&] {
    if ((block == nullptr && block_len != 0) || id == nullptr) return Status::kBadArgument;
    // A header alone is read as a key block of its own length.
    const std::string_view text = Text(block, block_len);
    KeyBlockHeader header;
    std::size_t header_length = 0;
    const decryptdll::KeyBlockStatus read =
        decryptdll::ParseKeyBlockHeader(text, header, header_length);
    if (!read.ok()) return StatusOf(read.error);
    // Indexes start at 0. A caller can walk the blocks by counting up until kBadArgument comes
    // back, as long as its other arguments are valid.
    if (index >= header.optional_blocks.size()) return Status::kBadArgument;
    const decryptdll::OptionalBlock& optional = header.optional_blocks[index];
    // The value goes first because it is the step that can fail; |id| is written only after it. A
    // call that merely asks for the size therefore leaves |id| unchanged.
    const Status written = WriteText(optional.value, value, value_len);
    if (written != Status::kOk) return written;
    // An identifier is two characters, which with the NUL fill the three of |id|.
    std::memcpy(id, optional.id.data(), 2);
    id[2] = '\0';
    return Status::kOk;
  });
}

extern "C" DECRYPTDLL_EXPORT int DECRYPTDLL_CALL
decryptdll_key_combine(decryptdll_key_t* key, int algorithm, int usage, const uint8_t* components,
                       size_t component_len, size_t count, const uint8_t* check_values,
                       size_t check_value_len, int method, uint8_t* kcv, size_t* kcv_len) {
  return Guard([&] {
    Algorithm chosen{};
    Usage chosen_usage{};
    // |kcv_len| is required up front, since the check value is a fixed part of the result. HMAC is
    // refused because check values here come from a block cipher.
    if (key == nullptr || components == nullptr || kcv_len == nullptr ||
        !decryptdll::api::AlgorithmOf(algorithm, chosen) ||
        !decryptdll::api::UsageOf(usage, chosen_usage) || chosen == Algorithm::kHmac ||
        (method != DECRYPTDLL_KCV_LEGACY && method != DECRYPTDLL_KCV_CMAC)) {
      return Status::kBadArgument;
    }
    // A single component would be the key itself, so combining starts at two.
    if (count < 2) return Status::kBadArgument;
    // Each component is as long as the finished key, so the key length rule applies to
    // |component_len| directly.
    if (!decryptdll::api::IsKeyLength(chosen, component_len)) return Status::kBadLength;
    const decryptdll::KcvMethod kcv_method = method == DECRYPTDLL_KCV_LEGACY
                                                 ? decryptdll::KcvMethod::kLegacy
                                                 : decryptdll::KcvMethod::kCmac;
    std::vector<decryptdll::KeyComponent> parts(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Components lie back to back in one array. With 16-byte components the third, i = 2, starts
      // at byte 32. The parts only refer to the caller's memory, which must stay unchanged until
      // they are combined.
      parts[i].value = {components + i * component_len, component_len};
      // Check values are optional as a set: either each component has one or none has. They are
      // packed like the components, so with 3-byte values the third starts at byte 6.
      if (check_values != nullptr) {
        parts[i].check_value = {check_values + i * check_value_len, check_value_len};
        parts[i].method = kcv_method;
      }
    }
    // |kcv_method| is used for the check value of the combined key whether or not the components
    // bring their own.
    const decryptdll::CombinedKey combined =
        decryptdll::CombineKeyComponents(LetterOf(chosen), parts, kcv_method);
    if (!combined.status.ok()) return StatusOf(combined.status.error);
    // Room is checked before a handle is made, so a short buffer gives back the needed length and
    // creates nothing. The call can then be repeated with the same components.
    const Status room = decryptdll::api::CheckOutput(kcv, kcv_len, combined.check_value_length);
    if (room != Status::kOk) return room;
    decryptdll_key_t made = nullptr;
    const Status status = decryptdll::api::NewKey(chosen, chosen_usage, combined.key, &made);
    if (status != Status::kOk) return status;
    // Nothing from here on can fail, so the new handle is sure to reach the caller and cannot
    // leak. All three outputs are written together, and |key| is untouched after any refusal
    // above.
    std::memcpy(kcv, combined.check_value, combined.check_value_length);
    *kcv_len = combined.check_value_length;
    *key = made;
    return Status::kOk;
  });
}
