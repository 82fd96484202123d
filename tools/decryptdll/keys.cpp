// Key commands: the initial key, the working keys of a transaction, the
// counter of a key serial number and key check values.
#include <string>

#include "DecryptDLL.h"
#include "arguments.h"
#include "command.h"
#include "library_internals.h"

namespace decryptdll_tool {
namespace {

using internals::KeyUsage;

Result Ipek(const Request& request) {
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn =
      HexArgument(request, "ksn",
                  {{16, "initial key serial number"}, {20, "Triple-DES DUKPT"}, {24, "AES DUKPT"}});
  Result result;
  Bytes key(16);
  if (IsAesKsn(ksn)) {
    if (!internals::AesInitialKey(AesMethodArgument(request, true), bdk.data(), ksn.data(),
                                  key.data())) {
      throw Refusal("AesDukptDeriver", 0, "no initial key for this BDK");
    }
  } else {
    AesMethodArgument(request, false);
    internals::TdesInitialKey(bdk.data(), ksn.data(), key.data());
  }
  result.Add("ipek", Hex(key), Result::kBare);
  return result;
}

KeyUsage UsageArgument(const Request& request, bool aes) {
  const std::string usage =
      aes ? ChoiceArgument(request, "usage", {"pin", "mac", "data", "mac-generate", "data-encrypt"},
                           "")
          : ChoiceArgument(request, "usage", {"pin", "mac", "data"}, "");
  if (usage.empty()) request.Get("usage", "pin, mac or data");
  if (usage == "pin") return KeyUsage::kPin;
  if (usage == "mac") return KeyUsage::kMac;
  if (usage == "data") return KeyUsage::kData;
  if (usage == "mac-generate") return KeyUsage::kMacGenerate;
  return KeyUsage::kDataEncrypt;
}

Result Key(const Request& request) {
  const Bytes bdk = BdkArgument(request);
  Bytes ksn = KsnArgument(request);
  const bool aes = IsAesKsn(ksn);
  const KeyUsage usage = UsageArgument(request, aes);
  Bytes key(16);
  Result result;
  if (aes) {
    if (!internals::AesWorkingKey(AesMethodArgument(request, true), bdk.data(), ksn.data(), usage,
                                  key.data())) {
      throw Refusal("AesDukptDeriver::DeriveWorkingKey", 0, "no working key for this BDK and KSN");
    }
  } else {
    AesMethodArgument(request, false);
    if (usage == KeyUsage::kData) {
      // The data key is what CatchCurrentKey hands out.
      const uint8_t done = CatchCurrentKey(0, ksn.data(), bdk.data(), key.data());
      if (done != 1) throw Refusal("CatchCurrentKey", done, "the KSN counter is 0");
    } else if (!internals::TdesWorkingKey(bdk.data(), ksn.data(), usage, key.data())) {
      throw Refusal("DeriveDukptKey", 0, "the KSN counter is 0");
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
    throw Refusal(
        aes ? "AES DUKPT counter" : "Triple-DES DUKPT counter", 0,
        "no counter follows " + CounterHex(state.counter, aes) + "; the initial key is used up");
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
  result.Add("counter", CounterHex(state.counter, aes));
  if (!state.usable) {
    result.Add("reason", state.counter == 0
                             ? std::string("counter 0 is never used")
                             : "the counter has more than " + std::to_string(state.max_one_bits) +
                                   " one-bits; a device skips it");
  }
  result.Add("remaining", state.remaining);
  return result;
}

Result Kcv(const Request& request) {
  const Bytes key =
      HexArgument(request, "key", {{16, "single-length DES key"}, {32, "double-length key"}});
  uint8_t kcv[3];
  internals::KeyCheckValue(key.data(), key.size(), kcv);
  Result result;
  result.Add("kcv", Hex(kcv, 3), Result::kBare);
  return result;
}

const Argument kBdk{"bdk", "base derivation key, 32 hex digits (required)"};
const Argument kKsn{"ksn",
                    "key serial number: 20 hex digits (Triple-DES DUKPT) or 24 (AES "
                    "DUKPT) (required)"};
const Argument kInitialKey{"initial-key",
                           "AES DUKPT initial key: aes (default) or tdes (the Triple-DES "
                           "DUKPT IPEK, initial-key method 1)"};
const Argument kDerivation{"derivation",
                           "AES DUKPT initial-key derivation data: library (default) or "
                           "standard (ANSI X9.24-3)"};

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
         "(required)"},
        kInitialKey,
        kDerivation},
       Ipek});
  commands.push_back(
      {"key",
       "",
       "the working key of a transaction",
       "decryptdll key --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E00001 "
       "--usage pin\n  042666B49184CF5C68DE9628D0397B36",
       {kBdk,
        kKsn,
        {"usage", "pin, mac or data (required); AES DUKPT also mac-generate and data-encrypt"},
        kInitialKey,
        kDerivation},
       Key});
  commands.push_back({"ksn",
                      "next",
                      "the KSN of the next transaction (counters a device skips "
                      "are skipped)",
                      "decryptdll ksn next --ksn FFFF9876543210E003FF\n  FFFF9876543210E00400",
                      {kKsn},
                      KsnNext});
  commands.push_back({"ksn",
                      "check",
                      "whether a device uses a KSN, and how many transactions "
                      "remain",
                      "decryptdll ksn check --ksn FFFF9876543210E00001\n  valid: yes\n  ...",
                      {kKsn},
                      KsnCheck});
  commands.push_back({"kcv",
                      "",
                      "the key check value of a DES or Triple-DES key",
                      "decryptdll kcv --key 0123456789ABCDEFFEDCBA9876543210\n  08D7B4",
                      {{"key", "key, 16 or 32 hex digits (required)"}},
                      Kcv});
}

}  // namespace decryptdll_tool
