// Key handles, statuses and the DUKPT keys of the tool's arguments, through
// the decryptdll_ interface.
#include "interface.h"

#include <algorithm>
#include <string>
#include <utility>

#include "library_internals.h"

namespace decryptdll_tool {

KeyHandle& KeyHandle::operator=(KeyHandle&& other) noexcept {
  if (this != &other) {
    decryptdll_key_destroy(key_);
    key_ = std::exchange(other.key_, nullptr);
  }
  return *this;
}

decryptdll_key_t* KeyHandle::out() noexcept {
  decryptdll_key_destroy(key_);
  key_ = nullptr;
  return &key_;
}

void Require(int status, const char* function, const std::string& detail) {
  if (status == DECRYPTDLL_OK) return;
  std::string reason = decryptdll_status_text(status);
  if (!detail.empty()) reason += ": " + detail;
  throw Refusal(function, status, reason);
}

KeyHandle MakeKey(int algorithm, int usage, const Bytes& bytes) {
  KeyHandle key;
  Require(decryptdll_key_create(key.out(), algorithm, usage, bytes.data(), bytes.size()),
          "decryptdll_key_create");
  return key;
}

Bytes KeyBytes(const KeyHandle& key) {
  Bytes bytes(64);
  std::size_t length = bytes.size();
  Require(decryptdll_key_export(key.get(), bytes.data(), &length), "decryptdll_key_export");
  bytes.resize(length);
  return bytes;
}

Bytes WideBdkArgument(const Request& request) {
  return HexArgument(request, "bdk",
                     {{32, "a Triple-DES or AES-128 BDK"}, {48, "AES-192"}, {64, "AES-256"}});
}

void RequireTdesBdk(const Request& request, const Bytes& bdk) {
  if (bdk.size() == 16) return;
  throw UsageError(request.Shown("bdk"), std::to_string(2 * bdk.size()) +
                                             " hex digits make an AES BDK, which takes a "
                                             "24-digit KSN; a Triple-DES DUKPT BDK has 32");
}

int WorkingKeyArgument(const Request& request, int fallback) {
  const std::string type =
      ChoiceArgument(request, "working-key", {"tdes2", "tdes3", "aes128", "aes192", "aes256"}, "");
  if (type == "tdes2") return DECRYPTDLL_WORKING_KEY_TDES2;
  if (type == "tdes3") return DECRYPTDLL_WORKING_KEY_TDES3;
  if (type == "aes128") return DECRYPTDLL_WORKING_KEY_AES128;
  if (type == "aes192") return DECRYPTDLL_WORKING_KEY_AES192;
  if (type == "aes256") return DECRYPTDLL_WORKING_KEY_AES256;
  return fallback;
}

namespace {

// The fields of the fixed ANSI X9.143 key block header by position:
// version, length, key usage, algorithm, mode of use, key version number,
// exportability, optional-block count, reserved.
struct HeaderField {
  int status;
  const char* name;
  std::size_t offset;
  std::size_t length;
};
constexpr HeaderField kHeaderFields[] = {
    {DECRYPTDLL_ERROR_KEYBLOCK_VERSION, "version", 0, 1},
    {DECRYPTDLL_ERROR_KEYBLOCK_LENGTH, "length digits", 1, 4},
    {DECRYPTDLL_ERROR_KEYBLOCK_KEY_USAGE, "key usage", 5, 2},
    {DECRYPTDLL_ERROR_KEYBLOCK_ALGORITHM, "algorithm", 7, 1},
    {DECRYPTDLL_ERROR_KEYBLOCK_MODE_OF_USE, "mode of use", 8, 1},
    {DECRYPTDLL_ERROR_KEYBLOCK_KEY_VERSION, "key version number", 9, 2},
    {DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY, "exportability", 11, 1},
    {DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCKS, "optional-block count", 12, 2},
    {DECRYPTDLL_ERROR_KEYBLOCK_RESERVED, "reserved field", 14, 2},
};

// "key usage 'P9' (characters 6-7)", or the field's name alone when the
// text is too short to hold it.
std::string Quote(const HeaderField& field, const std::string& text) {
  std::string quoted = field.name;
  if (text.size() < field.offset + field.length) return quoted.append(" missing");
  quoted.append(" '").append(text, field.offset, field.length).append("' (character");
  if (field.length > 1) quoted.append("s");
  quoted.append(" ").append(std::to_string(field.offset + 1));
  if (field.length > 1) quoted.append("-").append(std::to_string(field.offset + field.length));
  return quoted.append(")");
}

const HeaderField& FieldNamed(const char* name) {
  for (const HeaderField& field : kHeaderFields) {
    if (std::string(field.name) == name) return field;
  }
  return kHeaderFields[0];
}

}  // namespace

KeyHandle KbpkArgument(const Request& request, const std::string& name, char version) {
  const bool aes = version == 'D' || version == 'E';
  const bool tdes = version >= 'A' && version <= 'C';
  Bytes bytes;
  if (aes) {
    bytes = HexArgument(request, name,
                        {{32, "an AES-128 KBPK (version D)"}, {48, "AES-192"}, {64, "AES-256"}});
  } else if (tdes) {
    bytes = HexArgument(
        request, name,
        {{32, "a double-length Triple-DES KBPK (versions A-C)"}, {48, "triple-length"}});
  } else {
    bytes = HexArgument(request, name,
                        {{32, "a double-length Triple-DES or AES-128 KBPK"},
                         {48, "triple-length or AES-192"},
                         {64, "AES-256"}});
  }
  const bool as_aes = aes || (!tdes && bytes.size() == 64);
  return MakeKey(as_aes ? DECRYPTDLL_ALGORITHM_AES : DECRYPTDLL_ALGORITHM_TDES,
                 DECRYPTDLL_USAGE_KEY_ENCRYPTION, bytes);
}

std::string KeyBlockDetail(int status, const std::string& text) {
  for (const HeaderField& field : kHeaderFields) {
    if (field.status != status) continue;
    std::string detail = Quote(field, text);
    if (status == DECRYPTDLL_ERROR_KEYBLOCK_LENGTH && text.size() >= 5) {
      detail += "; the block has " + std::to_string(text.size()) + " characters";
    }
    return detail;
  }
  switch (status) {
    case DECRYPTDLL_ERROR_KEYBLOCK_OPTIONAL_BLOCK_VALUE:
      return "the content of an optional block is not of its kind (KS and IK hex, TS an ISO "
             "8601 UTC time, PB printable)";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_DATA:
      return "the encrypted key field is not whole cipher blocks of hex digits";
    case DECRYPTDLL_ERROR_KEYBLOCK_MAC:
      return "another KBPK, or the block was altered";
    case DECRYPTDLL_ERROR_KEYBLOCK_KBPK:
      return Quote(FieldNamed("version"), text) +
             ": version D takes an AES KBPK, versions A, B and C a Triple-DES one";
    case DECRYPTDLL_ERROR_KEYBLOCK_KEY_LENGTH:
      return "the decrypted key length does not fit the " + Quote(FieldNamed("algorithm"), text);
    case DECRYPTDLL_ERROR_UNSUPPORTED:
      return Quote(FieldNamed("version"), text) +
             ": versions A to D are offered, and keys of DES, Triple-DES, AES and HMAC of up to "
             "64 bytes";
    default:
      return "";
  }
}

std::string KeyBlockUsageDetail(const Request& request, const std::string& name, int status,
                                const std::string& operation) {
  if (status != DECRYPTDLL_ERROR_KEY_USAGE && status != DECRYPTDLL_ERROR_UNSUPPORTED) return "";
  const std::string& text = request.Get(name, "a key block");
  return request.Shown(name) + " holds a key of " + Quote(FieldNamed("key usage"), text) + ", " +
         Quote(FieldNamed("algorithm"), text) + ", " + Quote(FieldNamed("mode of use"), text) +
         "; " + operation;
}

KeyHandle KeyBlockArgument(const Request& request, const std::string& name) {
  const std::string& block =
      request.Get(name, "an ANSI X9.143 (TR-31) key block, as text, under --kbpk");
  if (block.empty()) {
    throw UsageError(request.Shown(name), "empty; expected an ANSI X9.143 (TR-31) key block");
  }
  const KeyHandle kbpk = KbpkArgument(request, "kbpk", block[0]);
  KeyHandle key;
  const int status = decryptdll_keyblock_unwrap(kbpk.get(), block.data(), block.size(), key.out());
  Require(status, "decryptdll_keyblock_unwrap", KeyBlockDetail(status, block));
  return key;
}

void RequireKbpkUse(const Request& request, std::initializer_list<const char*> blocks) {
  if (!request.Has("kbpk")) return;
  std::string names;
  for (const char* block : blocks) {
    if (request.Has(block)) return;
    if (!names.empty()) names += " or ";
    names += request.Shown(block);
  }
  throw UsageError(request.Shown("kbpk"), "protects a key block; give " + names + " with it");
}

namespace {

// Why a DUKPT derivation refused, in the tool's words.
std::string DukptDetail(int status, bool aes) {
  if (status == DECRYPTDLL_ERROR_KSN) {
    return aes ? "no device uses this counter (0, or more than sixteen one-bits)"
               : "no device uses this counter (0, or more than ten one-bits)";
  }
  if (status == DECRYPTDLL_ERROR_UNSUPPORTED && aes) {
    return "ANSI X9.24-3 derives no working key (--working-key) stronger than its BDK";
  }
  return "";
}

// --initial-key tdes with an AES-192 or AES-256 BDK.
[[noreturn]] void RefuseTdesInitialKey(const Request& request, const Bytes& bdk) {
  throw UsageError(request.Shown("initial-key"),
                   "tdes is the Triple-DES IPEK of a double-length BDK (32 hex digits); this BDK "
                   "has " +
                       std::to_string(2 * bdk.size()));
}

// --bdk, --bdk-block and --ipek exclude each other; --kbpk goes with
// --bdk-block.
void RequireOneBaseKey(const Request& request) {
  for (const char* bdk : {"bdk", "bdk-block"}) {
    if (request.Has("ipek") && request.Has(bdk)) {
      throw UsageError(request.Shown("ipek"), "give " + request.Shown(bdk) +
                                                  " or --ipek, not both (the initial key is "
                                                  "derived from the BDK)");
    }
  }
  if (request.Has("bdk") && request.Has("bdk-block")) {
    throw UsageError(request.Shown("bdk-block"),
                     "give --bdk or --bdk-block, not both (the block holds the BDK)");
  }
  RequireKbpkUse(request, {"bdk-block"});
}

constexpr const char* kBdkOperation =
    "DUKPT derivation takes a BDK (key usage B0) of mode of use X or N";

// A DUKPT derivation's refusal in the tool's words, with the key block's
// fields when the base key came from one that does not fit.
std::string BaseDetail(const Request& request, int status, bool aes) {
  if (request.Has("bdk-block")) {
    const std::string& block = request.Get("bdk-block", "a key block");
    if (status == DECRYPTDLL_ERROR_KEY_USAGE) {
      return KeyBlockUsageDetail(request, "bdk-block", status, kBdkOperation);
    }
    // For AES DUKPT, UNSUPPORTED of an AES BDK is a working key stronger
    // than it.
    const char algorithm = block.size() > 7 ? block[7] : 0;
    if (status == DECRYPTDLL_ERROR_UNSUPPORTED && algorithm != (aes ? 'A' : 'T')) {
      return KeyBlockUsageDetail(
          request, "bdk-block", status,
          aes ? "a 24-digit KSN (AES DUKPT) takes an AES BDK (A), or a Triple-DES one (T) with "
                "--initial-key tdes"
              : "a 20-digit KSN (Triple-DES DUKPT) takes a Triple-DES BDK (T)");
    }
  }
  return DukptDetail(status, aes);
}

// The Triple-DES IPEK of |bdk| for the first eight bytes of |ksn| (ANSI
// X9.24-1 reads no more of a KSN for it).
KeyHandle TdesIpekOf(const KeyHandle& bdk, const Request& request, const Bytes& ksn) {
  Bytes tdes_ksn(10);
  std::copy(ksn.data(), ksn.data() + 8, tdes_ksn.data());
  KeyHandle ipek;
  const int status = decryptdll_dukpt_initial_key(ipek.out(), bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                                  tdes_ksn.data(), tdes_ksn.size());
  Require(status, "decryptdll_dukpt_initial_key", BaseDetail(request, status, false));
  return ipek;
}

// Where an AES DUKPT derivation starts, and the source the interface takes.
struct AesBase {
  KeyHandle key;
  int source = DECRYPTDLL_DUKPT_FROM_BDK;
};

AesBase AesBaseArgument(const Request& request, const Bytes& ksn) {
  RequireOneBaseKey(request);
  AesBase base;
  if (request.Has("ipek")) {
    for (const char* name : {"initial-key", "derivation"}) {
      if (request.Has(name)) {
        throw UsageError(request.Shown(name),
                         "applies to the initial key derived from --bdk, not to --ipek");
      }
    }
    const Bytes initial = HexArgument(
        request, "ipek", {{32, "an AES-128 initial key"}, {48, "AES-192"}, {64, "AES-256"}});
    base.key = MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_INITIAL_KEY, initial);
    base.source = DECRYPTDLL_DUKPT_FROM_INITIAL_KEY;
    return base;
  }
  const internals::AesInitialKeyMethod method = AesMethodArgument(request, true);
  KeyHandle bdk;
  if (request.Has("bdk-block")) {
    bdk = KeyBlockArgument(request, "bdk-block");
  } else {
    const Bytes bytes = WideBdkArgument(request);
    if (method == internals::AesInitialKeyMethod::kTdes && bytes.size() != 16) {
      RefuseTdesInitialKey(request, bytes);
    }
    bdk = MakeKey(method == internals::AesInitialKeyMethod::kTdes ? DECRYPTDLL_ALGORITHM_TDES
                                                                  : DECRYPTDLL_ALGORITHM_AES,
                  DECRYPTDLL_USAGE_BDK, bytes);
  }
  if (method != internals::AesInitialKeyMethod::kTdes) {
    base.key = std::move(bdk);
    base.source = method == internals::AesInitialKeyMethod::kStandard
                      ? DECRYPTDLL_DUKPT_FROM_BDK
                      : DECRYPTDLL_DUKPT_FROM_BDK_LEGACY;
    return base;
  }
  // The initial key is the Triple-DES DUKPT IPEK of the BDK.
  base.key = MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_INITIAL_KEY,
                     KeyBytes(TdesIpekOf(bdk, request, ksn)));
  base.source = DECRYPTDLL_DUKPT_FROM_INITIAL_KEY;
  return base;
}

}  // namespace

KeyHandle TdesDukptKey(const Request& request, const Bytes& ksn, int variant) {
  if (request.Has("working-key")) {
    throw UsageError(request.Shown("working-key"),
                     "applies to AES DUKPT only (a 24-digit KSN); this KSN is Triple-DES DUKPT");
  }
  AesMethodArgument(request, false);  // refuses --initial-key and --derivation
  RequireOneBaseKey(request);
  KeyHandle base;
  int source = DECRYPTDLL_DUKPT_FROM_BDK;
  if (request.Has("ipek")) {
    base = MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_INITIAL_KEY,
                   HexArgument(request, "ipek", {{32, "a Triple-DES DUKPT IPEK"}}));
    source = DECRYPTDLL_DUKPT_FROM_INITIAL_KEY;
  } else if (request.Has("bdk-block")) {
    base = KeyBlockArgument(request, "bdk-block");
  } else {
    const Bytes bdk = WideBdkArgument(request);
    RequireTdesBdk(request, bdk);
    base = MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, bdk);
  }
  KeyHandle key;
  const int status =
      decryptdll_dukpt_tdes_key(key.out(), base.get(), source, ksn.data(), ksn.size(), variant);
  Require(status, "decryptdll_dukpt_tdes_key", BaseDetail(request, status, false));
  return key;
}

KeyHandle AesDukptKey(const Request& request, const Bytes& ksn, int usage, int working_type) {
  const AesBase base = AesBaseArgument(request, ksn);
  KeyHandle key;
  const int status = decryptdll_dukpt_aes_key(key.out(), base.key.get(), base.source, ksn.data(),
                                              ksn.size(), usage, working_type);
  Require(status, "decryptdll_dukpt_aes_key", BaseDetail(request, status, true));
  return key;
}

Bytes AesDukptInitialKey(const Request& request, const Bytes& bdk, const Bytes& ksn) {
  const internals::AesInitialKeyMethod method = AesMethodArgument(request, true);
  if (method == internals::AesInitialKeyMethod::kTdes) {
    RefuseTdesInitialKey(request, bdk);
  }
  const KeyHandle base = MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_BDK, bdk);
  KeyHandle initial;
  Require(decryptdll_dukpt_initial_key(initial.out(), base.get(),
                                       method == internals::AesInitialKeyMethod::kStandard
                                           ? DECRYPTDLL_DUKPT_FROM_BDK
                                           : DECRYPTDLL_DUKPT_FROM_BDK_LEGACY,
                                       ksn.data(), ksn.size()),
          "decryptdll_dukpt_initial_key");
  return KeyBytes(initial);
}

Bytes InitialKeyOfBdkBlock(const Request& request, const Bytes& ksn) {
  RequireOneBaseKey(request);
  const bool aes = IsAesKsn(ksn);
  const internals::AesInitialKeyMethod method = AesMethodArgument(request, aes);
  const KeyHandle bdk = KeyBlockArgument(request, "bdk-block");
  if (!aes || method == internals::AesInitialKeyMethod::kTdes) {
    return KeyBytes(TdesIpekOf(bdk, request, ksn));
  }
  KeyHandle initial;
  const int status = decryptdll_dukpt_initial_key(
      initial.out(), bdk.get(),
      method == internals::AesInitialKeyMethod::kStandard ? DECRYPTDLL_DUKPT_FROM_BDK
                                                          : DECRYPTDLL_DUKPT_FROM_BDK_LEGACY,
      ksn.data(), ksn.size());
  Require(status, "decryptdll_dukpt_initial_key", BaseDetail(request, status, true));
  return KeyBytes(initial);
}

}  // namespace decryptdll_tool
