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

// --bdk and --ipek exclude each other.
void RequireOneBaseKey(const Request& request) {
  if (request.Has("ipek") && request.Has("bdk")) {
    throw UsageError(request.Shown("ipek"),
                     "give --bdk or --ipek, not both (the initial key is derived from the BDK)");
  }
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
  const Bytes bdk = WideBdkArgument(request);
  const internals::AesInitialKeyMethod method = AesMethodArgument(request, true);
  if (method != internals::AesInitialKeyMethod::kTdes) {
    base.key = MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_BDK, bdk);
    base.source = method == internals::AesInitialKeyMethod::kStandard
                      ? DECRYPTDLL_DUKPT_FROM_BDK
                      : DECRYPTDLL_DUKPT_FROM_BDK_LEGACY;
    return base;
  }
  // The initial key is the Triple-DES DUKPT IPEK of the BDK and the first
  // eight KSN bytes (ANSI X9.24-1 reads no more of a KSN for it).
  if (bdk.size() != 16) RefuseTdesInitialKey(request, bdk);
  const KeyHandle tdes_bdk = MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, bdk);
  Bytes tdes_ksn(10);
  std::copy(ksn.data(), ksn.data() + 8, tdes_ksn.data());
  KeyHandle ipek;
  Require(decryptdll_dukpt_initial_key(ipek.out(), tdes_bdk.get(), DECRYPTDLL_DUKPT_FROM_BDK,
                                       tdes_ksn.data(), tdes_ksn.size()),
          "decryptdll_dukpt_initial_key");
  base.key = MakeKey(DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_INITIAL_KEY, KeyBytes(ipek));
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
  } else {
    const Bytes bdk = WideBdkArgument(request);
    RequireTdesBdk(request, bdk);
    base = MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_BDK, bdk);
  }
  KeyHandle key;
  const int status =
      decryptdll_dukpt_tdes_key(key.out(), base.get(), source, ksn.data(), ksn.size(), variant);
  Require(status, "decryptdll_dukpt_tdes_key", DukptDetail(status, false));
  return key;
}

KeyHandle AesDukptKey(const Request& request, const Bytes& ksn, int usage, int working_type) {
  const AesBase base = AesBaseArgument(request, ksn);
  KeyHandle key;
  const int status = decryptdll_dukpt_aes_key(key.out(), base.key.get(), base.source, ksn.data(),
                                              ksn.size(), usage, working_type);
  Require(status, "decryptdll_dukpt_aes_key", DukptDetail(status, true));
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

}  // namespace decryptdll_tool
