// MACs under a static key through the decryptdll_ interface: ISO/IEC 9797-1
// MAC algorithms 1 and 3 (the ANSI X9.19 retail MAC), CMAC and HMAC-SHA-256,
// computed or verified.
#include <string>

#include "arguments.h"
#include "command.h"
#include "interface.h"

namespace decryptdll_tool {
namespace {

// The largest message the command takes.
constexpr std::size_t kMaxMessage = 1 << 20;

struct MacAlgorithm {
  int code = 0;            // DECRYPTDLL_MAC_
  int key_algorithm = 0;   // DECRYPTDLL_ALGORITHM_
  std::size_t length = 0;  // the whole MAC: the cipher's block or the digest
  bool iso9797 = false;    // takes --padding
};

// --algorithm, --cipher and --key, read together: the key's length depends
// on both.
MacAlgorithm AlgorithmArgument(const Request& request, Bytes& key) {
  const std::string name = ChoiceArgument(
      request, "algorithm", {"iso9797-1-1", "iso9797-1-3", "cmac", "hmac-sha256"}, "");
  if (name.empty()) request.Get("algorithm", "iso9797-1-1, iso9797-1-3, cmac or hmac-sha256");
  if (name == "hmac-sha256") {
    if (request.Has("cipher")) {
      throw UsageError(request.Shown("cipher"), "HMAC-SHA-256 takes no cipher");
    }
    key = HexData(request, "key", 64);
    return {DECRYPTDLL_MAC_HMAC_SHA256, DECRYPTDLL_ALGORITHM_HMAC, 32, false};
  }
  const bool aes = ChoiceArgument(request, "cipher", {"tdes", "aes"}, "tdes") == "aes";
  if (name == "iso9797-1-3") {
    if (aes) {
      throw UsageError(request.Shown("cipher"),
                       "MAC algorithm 3 is single DES under K and K' (the ANSI X9.19 retail "
                       "MAC); it takes tdes");
    }
    key = HexArgument(request, "key", {{32, "K then K', a double-length key"}});
    return {DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_3, DECRYPTDLL_ALGORITHM_TDES, 8, true};
  }
  MacAlgorithm algorithm;
  algorithm.code = name == "cmac" ? DECRYPTDLL_MAC_CMAC : DECRYPTDLL_MAC_ISO9797_1_ALGORITHM_1;
  algorithm.iso9797 = name != "cmac";
  if (aes) {
    key = HexArgument(request, "key", {{32, "AES-128"}, {48, "AES-192"}, {64, "AES-256"}});
    algorithm.key_algorithm = DECRYPTDLL_ALGORITHM_AES;
    algorithm.length = 16;
  } else {
    key = HexArgument(
        request, "key",
        {{16, "single DES"}, {32, "Triple-DES, two keys"}, {48, "Triple-DES, three keys"}});
    algorithm.key_algorithm =
        key.size() == 8 ? DECRYPTDLL_ALGORITHM_DES : DECRYPTDLL_ALGORITHM_TDES;
    algorithm.length = 8;
  }
  return algorithm;
}

}  // namespace

Result InterfaceMac(const Request& request) {
  for (const char* dukpt : {"bdk", "ksn"}) {
    if (request.Has(dukpt)) {
      throw UsageError(request.Shown(dukpt),
                       "applies to the DUKPT MAC (HMAC-SHA-256 under the DUKPT MAC key), not to "
                       "--key and --algorithm");
    }
  }
  Bytes key_bytes;
  const MacAlgorithm algorithm = AlgorithmArgument(request, key_bytes);
  if (!algorithm.iso9797 && request.Has("padding")) {
    throw UsageError(request.Shown("padding"),
                     "applies to iso9797-1-1 and iso9797-1-3; CMAC and HMAC pad as their "
                     "standards say");
  }
  // ISO/IEC 9797-1 padding method 1 (zeros) is the ANSI X9.9 and X9.19 one.
  const int padding = static_cast<int>(NumberArgument(request, "padding", 1, 3, 1));
  const KeyHandle key = MakeKey(algorithm.key_algorithm, DECRYPTDLL_USAGE_MAC, key_bytes);
  const Bytes message = HexData(request, "MESSAGE", kMaxMessage, true);
  Result result;
  if (request.Has("verify")) {
    if (request.Has("length")) {
      throw UsageError(request.Shown("length"), "--verify takes the length of the MAC it is given");
    }
    const Bytes mac = HexData(request, "verify", algorithm.length);
    if (mac.size() < 4) {
      throw UsageError(request.Shown("verify"),
                       std::to_string(2 * mac.size()) + " hex digits; expected 8 to " +
                           std::to_string(2 * algorithm.length) + " (a MAC of 4 bytes or more)");
    }
    const int status = decryptdll_mac_verify(key.get(), algorithm.code, padding, message.data(),
                                             message.size(), mac.data(), mac.size());
    Require(status, "decryptdll_mac_verify",
            status == DECRYPTDLL_ERROR_VERIFICATION_FAILED
                ? "the MAC is not the message's under this key"
                : "");
    result.Add("verified", true);
    return result;
  }
  const long length = NumberArgument(request, "length", 4, static_cast<long>(algorithm.length),
                                     static_cast<long>(algorithm.length));
  uint8_t mac[32];
  std::size_t mac_length = sizeof mac;
  Require(decryptdll_mac_compute(key.get(), algorithm.code, padding, message.data(), message.size(),
                                 static_cast<std::size_t>(length), mac, &mac_length),
          "decryptdll_mac_compute");
  result.Add("mac", Hex(mac, mac_length), Result::kBare);
  return result;
}

}  // namespace decryptdll_tool
