// Key commands: the initial key, the working keys of a transaction, the
// counter of a key serial number and key check values.
#include <string>

#include "DecryptDLL.h"
#include "arguments.h"
#include "command.h"
#include "interface.h"
#include "library_internals.h"

namespace decryptdll_tool {
namespace {

using internals::KeyUsage;

Result Ipek(const Request& request) {
  RequireKbpkUse(request, {"bdk-block"});
  const bool from_block = request.Has("bdk-block");
  Bytes bdk;
  if (!from_block) bdk = WideBdkArgument(request);
  const Bytes ksn =
      HexArgument(request, "ksn",
                  {{16, "initial key serial number"}, {20, "Triple-DES DUKPT"}, {24, "AES DUKPT"}});
  Result result;
  Bytes key(16);
  if (from_block) {
    // The BDK of a key block stays in its handle.
    key = InitialKeyOfBdkBlock(request, ksn);
  } else if (IsAesKsn(ksn) && bdk.size() != 16) {
    // AES-192 and AES-256 BDKs: through the decryptdll_ interface.
    key = AesDukptInitialKey(request, bdk, ksn);
  } else if (IsAesKsn(ksn)) {
    if (!internals::AesInitialKey(AesMethodArgument(request, true), bdk.data(), ksn.data(),
                                  key.data())) {
      throw Refusal("AesDukptDeriver", 0, "no AES DUKPT initial key for this BDK and KSN");
    }
  } else {
    AesMethodArgument(request, false);
    RequireTdesBdk(request, bdk);
    internals::TdesInitialKey(bdk.data(), ksn.data(), key.data());
  }
  result.Add("ipek", Hex(key), Result::kBare);
  return result;
}

// The usages of --usage: Triple-DES DUKPT has three; AES DUKPT names every
// ANSI X9.24-3 working-key usage, "mac" and "data" being both directions.
constexpr const char* kTdesUsages = "pin, mac or data";
constexpr const char* kAesUsages =
    "pin, mac, data, mac-generate, mac-verify, mac-both, data-encrypt, data-decrypt or data-both";

std::string UsageArgument(const Request& request, bool aes) {
  const std::string usage =
      aes ? ChoiceArgument(request, "usage",
                           {"pin", "mac", "data", "mac-generate", "mac-verify", "mac-both",
                            "data-encrypt", "data-decrypt", "data-both"},
                           "")
          : ChoiceArgument(request, "usage", {"pin", "mac", "data"}, "");
  if (usage.empty()) request.Get("usage", aes ? kAesUsages : kTdesUsages);
  return usage;
}

// The usages the library's own paths derive (the others take the interface).
bool HasLibraryPath(const std::string& usage) {
  return usage == "pin" || usage == "mac" || usage == "data" || usage == "mac-generate" ||
         usage == "data-encrypt";
}

KeyUsage LibraryUsage(const std::string& usage) {
  if (usage == "pin") return KeyUsage::kPin;
  if (usage == "mac") return KeyUsage::kMac;
  if (usage == "data") return KeyUsage::kData;
  if (usage == "mac-generate") return KeyUsage::kMacGenerate;
  return KeyUsage::kDataEncrypt;
}

int TdesVariant(const std::string& usage) {
  if (usage == "pin") return DECRYPTDLL_TDES_DUKPT_PIN;
  if (usage == "mac") return DECRYPTDLL_TDES_DUKPT_MAC_REQUEST;
  // The data key in the one-way form CatchCurrentKey hands out.
  return DECRYPTDLL_TDES_DUKPT_DATA_REQUEST_ONE_WAY;
}

int AesUsage(const std::string& usage) {
  if (usage == "pin") return DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION;
  if (usage == "mac-generate") return DECRYPTDLL_AES_DUKPT_MAC_GENERATION;
  if (usage == "mac-verify") return DECRYPTDLL_AES_DUKPT_MAC_VERIFICATION;
  if (usage == "mac" || usage == "mac-both") return DECRYPTDLL_AES_DUKPT_MAC_BOTH;
  if (usage == "data-encrypt") return DECRYPTDLL_AES_DUKPT_DATA_ENCRYPT;
  if (usage == "data-decrypt") return DECRYPTDLL_AES_DUKPT_DATA_DECRYPT;
  return DECRYPTDLL_AES_DUKPT_DATA_BOTH;
}

Result Key(const Request& request) {
  RequireKbpkUse(request, {"bdk-block"});
  Bytes bdk;
  const bool from_block = request.Has("bdk-block");
  if (!request.Has("ipek") && !from_block) bdk = WideBdkArgument(request);
  Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const std::string usage = UsageArgument(request, aes);
  const int working = WorkingKeyArgument(request, DECRYPTDLL_WORKING_KEY_AES128);
  Bytes key(16);
  Result result;
  const bool library_path =
      !request.Has("ipek") && !from_block && bdk.size() == 16 && HasLibraryPath(usage) &&
      (aes ? working == DECRYPTDLL_WORKING_KEY_AES128 : !request.Has("working-key"));
  if (!library_path) {
    // Initial keys, BDKs in key blocks, AES-192 and AES-256 BDKs, other
    // working-key types and usages: through the decryptdll_ interface.
    const KeyHandle handle = aes ? AesDukptKey(request, ksn, AesUsage(usage), working)
                                 : TdesDukptKey(request, ksn, TdesVariant(usage));
    key = KeyBytes(handle);
  } else if (aes) {
    if (!internals::AesWorkingKey(AesMethodArgument(request, true), bdk.data(), ksn.data(),
                                  LibraryUsage(usage), key.data())) {
      throw Refusal("AesDukptDeriver::DeriveWorkingKey", 0,
                    CounterOr(ksn, "no working key for this BDK and KSN"));
    }
  } else {
    AesMethodArgument(request, false);
    if (usage == "data") {
      // The data key is what CatchCurrentKey hands out.
      const uint8_t done = CatchCurrentKey(0, ksn.data(), bdk.data(), key.data());
      if (done != 1) {
        throw Refusal("CatchCurrentKey", done, CounterOr(ksn, "no data key for this BDK and KSN"));
      }
    } else if (!internals::TdesWorkingKey(bdk.data(), ksn.data(), LibraryUsage(usage),
                                          key.data())) {
      throw Refusal("DeriveDukptKey", 0, CounterOr(ksn, "no working key for this BDK and KSN"));
    }
  }
  result.Add("key", Hex(key), Result::kBare);
  result.Add("counter", internals::CounterOf(ksn.data(), aes).counter, Result::kJsonOnly);
  return result;
}

std::string CounterHex(uint64_t counter, bool aes) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(counter >> 24),
                            static_cast<uint8_t>(counter >> 16), static_cast<uint8_t>(counter >> 8),
                            static_cast<uint8_t>(counter)};
  // Triple-DES counters have 21 bits: six digits; AES counters eight.
  return aes ? Hex(bytes, 4) : Hex(bytes + 1, 3);
}

Result KsnNext(const Request& request) {
  Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const internals::CounterState state = internals::CounterOf(ksn.data(), aes);
  if (state.exhausted) {
    throw Refusal(aes ? "AES DUKPT counter" : "Triple-DES DUKPT counter", 0,
                  "no counter a device uses follows " + CounterHex(state.counter, aes) +
                      "; the initial key is used up");
  }
  internals::WriteCounter(ksn.data(), aes, state.next);
  Result result;
  result.Add("ksn", Hex(ksn), Result::kBare);
  result.Add("counter", state.next, Result::kJsonOnly);
  return result;
}

Result KsnCheck(const Request& request) {
  const Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const internals::CounterState state = internals::CounterOf(ksn.data(), aes);
  Result result;
  result.Add("valid", state.usable);
  result.Add("key_management", aes ? "AES DUKPT" : "Triple-DES DUKPT");
  // A number, as every command's "counter"; the plain line shows the KSN's
  // hex digits beside it.
  result.Add("counter", state.counter, Result::kJsonOnly);
  result.lines.push_back("counter: " + std::to_string(state.counter) + " (" +
                         CounterHex(state.counter, aes) + " in the KSN)");
  if (!state.usable) {
    result.Add("reason", state.counter == 0
                             ? std::string("counter 0 is never used")
                             : "the counter has more than " + std::to_string(state.max_one_bits) +
                                   " one-bits; a device skips it");
    // The answer is printed, and the status says the KSN is not valid.
    result.status = kExitRefused;
  }
  result.Add("remaining", state.remaining);
  return result;
}

Result Kcv(const Request& request) {
  const bool aes = ChoiceArgument(request, "cipher", {"tdes", "aes"}, "tdes") == "aes";
  const bool cmac = ChoiceArgument(request, "method", {"legacy", "cmac"}, "legacy") == "cmac";
  const Bytes key =
      aes ? HexArgument(request, "key", {{32, "AES-128"}, {48, "AES-192"}, {64, "AES-256"}})
          : HexArgument(request, "key",
                        {{16, "single-length DES key"},
                         {32, "double-length key"},
                         {48, "triple-length key"}});
  // Up to the cipher's block; 0 is the customary length, 3 (legacy) or 5
  // (CMAC).
  const long length = NumberArgument(request, "length", 2, aes ? 16 : 8, 0);
  const int algorithm = aes               ? DECRYPTDLL_ALGORITHM_AES
                        : key.size() == 8 ? DECRYPTDLL_ALGORITHM_DES
                                          : DECRYPTDLL_ALGORITHM_TDES;
  const KeyHandle handle = MakeKey(algorithm, DECRYPTDLL_USAGE_ANY, key);
  uint8_t kcv[16];
  std::size_t kcv_length = sizeof kcv;
  Require(
      decryptdll_key_check_value(handle.get(), cmac ? DECRYPTDLL_KCV_CMAC : DECRYPTDLL_KCV_LEGACY,
                                 static_cast<std::size_t>(length), kcv, &kcv_length),
      "decryptdll_key_check_value");
  Result result;
  result.Add("kcv", Hex(kcv, kcv_length), Result::kBare);
  return result;
}

const Argument kBdk{"bdk",
                    "base derivation key: 32 hex digits (Triple-DES, or AES-128 with a 24-digit "
                    "KSN), 48 (AES-192) or 64 (AES-256) (required, unless --bdk-block or, for "
                    "key, --ipek)",
                    Argument::kOption, "HEX"};
const Argument kKsn{"ksn",
                    "key serial number: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
                    "DUKPT) (required)",
                    Argument::kOption, "HEX"};
const Argument kInitialKey{"initial-key",
                           "AES DUKPT initial key: aes (default) or tdes (the Triple-DES "
                           "DUKPT IPEK, initial-key method 1)",
                           Argument::kOption, "aes|tdes"};
const Argument kDerivation{"derivation",
                           "AES DUKPT initial-key derivation data: library (default) or "
                           "standard (ANSI X9.24-3)",
                           Argument::kOption, "library|standard"};
const Argument kBdkBlock{"bdk-block",
                         "the BDK in an ANSI X9.143 (TR-31) key block (key usage B0, mode of use X "
                         "or N), unwrapped under --kbpk, in place of --bdk",
                         Argument::kOption, "TEXT"};
const Argument kKbpk{"kbpk",
                     "key block protection key of --bdk-block: 32 or 48 hex digits (Triple-DES, "
                     "versions A-C) or 32, 48 or 64 (AES, version D)",
                     Argument::kOption, "HEX"};

}  // namespace

void AddKeyCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"ipek",
       "",
       "the initial key (ANSI X9.24-1 IPEK, or the AES DUKPT initial key)",
       "decryptdll ipek --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001\n"
       "  6AC292FAA1315B4D858AB3A3D7D5933A",
       {kBdk,
        {"ksn",
         "key serial number: 16 or 20 hex digits (Triple-DES DUKPT) or 24 (AES DUKPT) "
         "(required)",
         Argument::kOption, "HEX"},
        kInitialKey,
        kDerivation,
        kBdkBlock,
        kKbpk},
       Ipek});
  commands.push_back(
      {"key",
       "",
       "the working key of a transaction (--json: and its counter, a number)",
       "decryptdll key --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--usage pin\n  042666B49184CF5C68DE9628D0397B36",
       {kBdk,
        kKsn,
        {"ipek",
         "the device's initial key in place of --bdk: 32 hex digits (Triple-DES IPEK or "
         "AES-128), 48 (AES-192) or 64 (AES-256)",
         Argument::kOption, "HEX"},
        {"usage",
         "pin, mac or data (required); AES DUKPT also mac-generate, mac-verify, mac-both, "
         "data-encrypt, data-decrypt and data-both (mac and data are both directions)",
         Argument::kOption, "USAGE"},
        {"working-key",
         "AES DUKPT working-key type: tdes2, tdes3, aes128 (default), aes192 or aes256, none "
         "stronger than the BDK",
         Argument::kOption, "tdes2|tdes3|aes128|aes192|aes256"},
        kInitialKey,
        kDerivation,
        kBdkBlock,
        kKbpk},
       Key});
  commands.push_back({"ksn",
                      "next",
                      "the KSN of the next transaction (counters a device skips "
                      "are skipped; --json: and its counter, a number)",
                      "decryptdll ksn next --ksn FFFF9876543210E003FF\n  FFFF9876543210E00400",
                      {kKsn},
                      KsnNext});
  commands.push_back(
      {"ksn",
       "check",
       "whether a device uses a KSN, and how many transactions remain (exit status 1 for a KSN "
       "no device uses, its answer printed all the same)",
       "decryptdll ksn check --ksn FFFF9876543210E00001\n  valid: yes\n"
       "  key_management: Triple-DES DUKPT\n  counter: 1 (000001 in the KSN)\n"
       "  remaining: 1048574",
       {kKsn},
       KsnCheck});
  commands.push_back(
      {"kcv",
       "",
       "the key check value of a DES, Triple-DES or AES key",
       "decryptdll kcv --key 0123456789ABCDEFFEDCBA9876543210\n  08D7B4",
       {{"key",
         "key: 16, 32 or 48 hex digits (DES, Triple-DES), or 32, 48 or 64 with "
         "--cipher aes (required)",
         Argument::kOption, "HEX"},
        {"cipher", "tdes (default; DES for a 16-digit key) or aes", Argument::kOption, "tdes|aes"},
        {"method",
         "legacy (default: zeros enciphered) or cmac (ANSI X9.24-1 and X9.143: "
         "CMAC of zeros)",
         Argument::kOption, "legacy|cmac"},
        {"length", "bytes of check value, 2 up to the block (default 3 legacy, 5 cmac)",
         Argument::kOption, "BYTES"}},
       Kcv});
}

}  // namespace decryptdll_tool
