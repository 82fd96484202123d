// Key block commands: ANSI X9.143 (formerly ASC X9 TR-31) key blocks of
// versions A to D wrapped, unwrapped and re-wrapped under a key block
// protection key, and keys combined from clear components, through the
// decryptdll_ interface. A refused block names the field at fault.
#include <openssl/crypto.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "interface.h"

namespace decryptdll_tool {
namespace {

// Key blocks are at most 9999 characters (four length digits), and a NUL.
constexpr std::size_t kMaxBlock = 10000;

// The fixed ANSI X9.143 header: 16 characters.
constexpr std::size_t kHeaderLength = 16;

// A key block text the library wrote.
std::string BlockText(const std::vector<char>& out, std::size_t length) {
  return std::string(out.data(), length > 0 ? length - 1 : 0);
}

// The key of a header's ANSI X9.143 algorithm letter: T Triple-DES, A AES,
// D single DES, H HMAC.
KeyHandle KeyOfHeader(const Request& request, const std::string& header) {
  const char letter = header[7];
  switch (letter) {
    case 'T':
      return MakeKey(DECRYPTDLL_ALGORITHM_TDES, DECRYPTDLL_USAGE_ANY,
                     HexArgument(request, "key",
                                 {{32, "a double-length Triple-DES key (algorithm T)"},
                                  {48, "triple-length"}}));
    case 'A':
      return MakeKey(
          DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_ANY,
          HexArgument(request, "key",
                      {{32, "an AES-128 key (algorithm A)"}, {48, "AES-192"}, {64, "AES-256"}}));
    case 'D':
      return MakeKey(DECRYPTDLL_ALGORITHM_DES, DECRYPTDLL_USAGE_ANY,
                     HexArgument(request, "key", {{16, "a single DES key (algorithm D)"}}));
    case 'H':
      return MakeKey(DECRYPTDLL_ALGORITHM_HMAC, DECRYPTDLL_USAGE_ANY, HexData(request, "key", 64));
    default:
      throw UsageError(request.Shown("header"),
                       std::string("algorithm '") + letter +
                           "' (character 8): the key's algorithm follows it, T (Triple-DES), A "
                           "(AES), D (DES) or H (HMAC)");
  }
}

std::string HeaderArgument(const Request& request) {
  const std::string& header = request.Get(
      "header",
      "the key block header: 16 characters (version, length, key usage, algorithm, mode of use, "
      "key version, exportability, optional-block count, reserved) and the optional blocks they "
      "count");
  if (header.size() < kHeaderLength) {
    throw UsageError(request.Shown("header"),
                     std::to_string(header.size()) +
                         " characters; expected at least 16 (ANSI X9.143 fixed header)");
  }
  return header;
}

const std::string& BlockArgument(const Request& request) {
  const std::string& block =
      request.Get("block", "an ANSI X9.143 (TR-31) key block, as text, under --kbpk");
  if (block.empty()) {
    throw UsageError(request.Shown("block"), "empty; expected an ANSI X9.143 (TR-31) key block");
  }
  return block;
}

Result Wrap(const Request& request) {
  const std::string header = HeaderArgument(request);
  const KeyHandle kbpk = KbpkArgument(request, "kbpk", header[0]);
  const KeyHandle key = KeyOfHeader(request, header);
  std::vector<char> out(kMaxBlock);
  std::size_t length = out.size();
  const int status = decryptdll_keyblock_wrap(kbpk.get(), key.get(), header.data(), header.size(),
                                              out.data(), &length);
  Require(status, "decryptdll_keyblock_wrap", KeyBlockDetail(status, header));
  Result result;
  result.Add("block", BlockText(out, length), Result::kBare);
  return result;
}

// The check value unwrap prints with --kcv: the legacy one of a DES or
// Triple-DES key (3 bytes), the CMAC one of an AES key (5 bytes), the
// check value ANSI X9.24-1 gives AES keys.
void AddCheckValue(Result& result, const KeyHandle& key) {
  int algorithm = 0;
  Require(decryptdll_key_info(key.get(), &algorithm, nullptr, nullptr), "decryptdll_key_info");
  const bool cmac = algorithm == DECRYPTDLL_ALGORITHM_AES;
  uint8_t kcv[16];
  std::size_t length = sizeof kcv;
  const int status = decryptdll_key_check_value(
      key.get(), cmac ? DECRYPTDLL_KCV_CMAC : DECRYPTDLL_KCV_LEGACY, 0, kcv, &length);
  Require(status, "decryptdll_key_check_value",
          status == DECRYPTDLL_ERROR_UNSUPPORTED || status == DECRYPTDLL_ERROR_BAD_ARGUMENT
              ? "an HMAC key has no check value"
              : "");
  result.Add("kcv", Hex(kcv, length), Result::kBare);
  result.Add("kcv_method", cmac ? "cmac" : "legacy", Result::kJsonOnly);
}

// The header fields and optional blocks of a key block the library has
// checked, for --json.
void AddHeader(Result& result, const std::string& block) {
  result.Add("version", block.substr(0, 1), Result::kJsonOnly);
  result.Add("key_usage", block.substr(5, 2), Result::kJsonOnly);
  result.Add("algorithm", block.substr(7, 1), Result::kJsonOnly);
  result.Add("mode_of_use", block.substr(8, 1), Result::kJsonOnly);
  result.Add("key_version", block.substr(9, 2), Result::kJsonOnly);
  result.Add("exportability", block.substr(11, 1), Result::kJsonOnly);
  Json optional = Json::array();
  std::vector<char> value(kMaxBlock);
  for (std::size_t index = 0;; ++index) {
    char id[3];
    std::size_t length = value.size();
    const int status = decryptdll_keyblock_optional_block(block.data(), block.size(), index, id,
                                                          value.data(), &length);
    if (status == DECRYPTDLL_ERROR_BAD_ARGUMENT) break;  // no block of this index
    Require(status, "decryptdll_keyblock_optional_block");
    optional.push_back({{"id", std::string(id, 2)}, {"value", BlockText(value, length)}});
  }
  result.Add("optional_blocks", optional, Result::kJsonOnly);
}

Result Unwrap(const Request& request) {
  const std::string& block = BlockArgument(request);
  const bool kcv = request.Flag("kcv");
  const KeyHandle key = KeyBlockArgument(request, "block");
  Result result;
  if (kcv) {
    AddCheckValue(result, key);
  } else {
    Bytes bytes(64);
    std::size_t length = bytes.size();
    const int status = decryptdll_key_export(key.get(), bytes.data(), &length);
    Require(status, "decryptdll_key_export",
            status == DECRYPTDLL_ERROR_KEY_USAGE
                ? "the key block marks its key non-exportable (exportability 'N', character 12): "
                  "it is not printed; --kcv prints its check value"
                : "");
    bytes.resize(length);
    result.Add("key", Hex(bytes), Result::kBare);
  }
  AddHeader(result, block);
  return result;
}

Result Rewrap(const Request& request) {
  const std::string& block = BlockArgument(request);
  const std::string version = ChoiceArgument(request, "version", {"A", "B", "C", "D"}, "");
  const char target = version.empty() ? block[0] : version[0];
  const KeyHandle kbpk = KbpkArgument(request, "kbpk", block[0]);
  const KeyHandle new_kbpk = KbpkArgument(request, "new-kbpk", target);
  std::vector<char> out(kMaxBlock);
  std::size_t length = out.size();
  const int status =
      decryptdll_keyblock_rewrap(kbpk.get(), block.data(), block.size(), new_kbpk.get(),
                                 version.empty() ? 0 : target, out.data(), &length);
  std::string detail = KeyBlockDetail(status, block);
  if (status == DECRYPTDLL_ERROR_KEYBLOCK_EXPORTABILITY && block.size() > 11 && block[11] == 'N') {
    detail += ": the key is non-exportable, and is wrapped under no other KBPK";
  }
  if (status == DECRYPTDLL_ERROR_KEYBLOCK_KBPK && !version.empty()) {
    detail = "--version " + version + " takes " +
             (target == 'D' ? "an AES --new-kbpk" : "a Triple-DES --new-kbpk");
  }
  Require(status, "decryptdll_keyblock_rewrap", detail);
  Result result;
  result.Add("block", BlockText(out, length), Result::kBare);
  return result;
}

// The values of a repeated argument (given once each, or separated by
// commas).
std::vector<std::string> Values(const Request& request, const std::string& name) {
  std::vector<std::string> values;
  if (!request.Has(name)) return values;
  const std::string& text = request.Get(name, "");
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    values.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// The |index|th value of a repeated argument as a request of its own, named
// "--component 2" in messages.
void Item(Request& item, const Request& request, const std::string& name, std::size_t index,
          std::string value) {
  item.SetNaming(false);
  item.Set(name, request.Shown(name) + " " + std::to_string(index + 1), std::move(value));
}

struct Components {
  std::vector<Bytes> parts;
  int algorithm = 0;
};

Components ComponentArguments(const Request& request, bool aes) {
  std::vector<std::string> texts = Values(request, "component");
  if (texts.size() < 2) {
    for (std::string& text : texts) WipeString(text);
    if (texts.empty())
      request.Get("component", "hex digits of a key component, given twice or more");
    throw UsageError(request.Shown("component"),
                     "one given; a key is combined of two components or more (repeat "
                     "--component)");
  }
  Components components;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Request item;
    Item(item, request, "component", i, std::move(texts[i]));
    WipeString(texts[i]);
    components.parts.push_back(
        aes ? HexArgument(item, "component", {{32, "AES-128"}, {48, "AES-192"}, {64, "AES-256"}})
            : HexArgument(item, "component",
                          {{16, "single DES"}, {32, "double-length"}, {48, "triple-length"}}));
    if (components.parts.back().size() != components.parts.front().size()) {
      throw UsageError(item.Shown("component"),
                       std::to_string(2 * components.parts.back().size()) +
                           " hex digits; every component has the length of the first (" +
                           std::to_string(2 * components.parts.front().size()) + ")");
    }
  }
  const std::size_t size = components.parts.front().size();
  components.algorithm = aes         ? DECRYPTDLL_ALGORITHM_AES
                         : size == 8 ? DECRYPTDLL_ALGORITHM_DES
                                     : DECRYPTDLL_ALGORITHM_TDES;
  return components;
}

Result Combine(const Request& request) {
  const bool aes = ChoiceArgument(request, "cipher", {"tdes", "aes"}, "tdes") == "aes";
  const bool cmac = ChoiceArgument(request, "method", {"legacy", "cmac"}, "legacy") == "cmac";
  const int method = cmac ? DECRYPTDLL_KCV_CMAC : DECRYPTDLL_KCV_LEGACY;
  const Components components = ComponentArguments(request, aes);
  const std::size_t count = components.parts.size();
  const std::size_t size = components.parts.front().size();
  const std::size_t block = aes ? 16 : 8;

  // Each component's check value, when given: one per component, each as
  // long as the first.
  const std::vector<std::string> kcv_texts = Values(request, "kcv");
  if (!kcv_texts.empty() && kcv_texts.size() != count) {
    throw UsageError(request.Shown("kcv"),
                     std::to_string(kcv_texts.size()) + " given for " + std::to_string(count) +
                         " components; give one per component, in the same order, or none");
  }
  std::vector<Bytes> kcvs;
  for (std::size_t i = 0; i < kcv_texts.size(); ++i) {
    Request item;
    Item(item, request, "kcv", i, kcv_texts[i]);
    kcvs.push_back(HexData(item, "kcv", block));
    if (kcvs.back().size() < 2 || kcvs.back().size() != kcvs.front().size()) {
      throw UsageError(item.Shown("kcv"),
                       std::to_string(2 * kcvs.back().size()) +
                           " hex digits; expected 4 or more, up to the cipher's block, every check "
                           "value as long as the first");
    }
  }

  Bytes joined(count * size);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy(components.parts[i].data(), components.parts[i].data() + size,
              joined.data() + i * size);
  }
  Bytes checks(kcvs.empty() ? 0 : count * kcvs.front().size());
  for (std::size_t i = 0; i < kcvs.size(); ++i) {
    std::copy(kcvs[i].data(), kcvs[i].data() + kcvs[i].size(), checks.data() + i * kcvs[i].size());
  }
  KeyHandle key;
  uint8_t kcv[16];
  std::size_t kcv_length = sizeof kcv;
  const int status =
      decryptdll_key_combine(key.out(), components.algorithm, DECRYPTDLL_USAGE_ANY, joined.data(),
                             size, count, kcvs.empty() ? nullptr : checks.data(),
                             kcvs.empty() ? 0 : kcvs.front().size(), method, kcv, &kcv_length);
  std::string detail;
  if (status == DECRYPTDLL_ERROR_VERIFICATION_FAILED) {
    // Name the first component whose check value does not match.
    for (std::size_t i = 0; i < count && detail.empty(); ++i) {
      const KeyHandle part =
          MakeKey(components.algorithm, DECRYPTDLL_USAGE_ANY, components.parts[i]);
      uint8_t own[16];
      std::size_t own_length = sizeof own;
      Require(decryptdll_key_check_value(part.get(), method, kcvs[i].size(), own, &own_length),
              "decryptdll_key_check_value");
      if (CRYPTO_memcmp(own, kcvs[i].data(), kcvs[i].size()) != 0) {
        detail = "component " + std::to_string(i + 1) + " does not have check value " +
                 std::to_string(i + 1) + " (" + Hex(kcvs[i]) + ", " + (cmac ? "CMAC" : "legacy") +
                 ")";
      }
    }
  }
  Require(status, "decryptdll_key_combine", detail);
  const std::string key_hex = Hex(KeyBytes(key));
  const std::string kcv_hex = Hex(kcv, kcv_length);
  Result result;
  result.Add("key", key_hex, Result::kJsonOnly);
  result.Add("kcv", kcv_hex, Result::kJsonOnly);
  // One line: the key, then its check value.
  result.lines.push_back(key_hex + " " + kcv_hex);
  return result;
}

const Argument kKbpk{"kbpk",
                     "key block protection key: 32 or 48 hex digits (Triple-DES, versions A-C) or "
                     "32, 48 or 64 (AES, version D) (required)",
                     Argument::kOption, "HEX"};
const Argument kBlock{"block", "the key block, as text, at most 9,999 characters (required)",
                      Argument::kOption, "TEXT"};

}  // namespace

void AddKeyBlockCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"keyblock",
       "wrap",
       "wrap a key in an ANSI X9.143 (TR-31) key block of version A, B, C or D (at most 9,999 "
       "characters); the padding is random, so the block differs from run to run after its "
       "header",
       "decryptdll keyblock wrap --kbpk 89E88CF7931444F334BD7547FC3F380C --header "
       "B0000P0TE00E0000 --key F039121BEC83D26B169BDCD5B22AAF8F\n"
       "  "
       "B0096P0TE00E000016D06166D6BC58BC32B887E7EDB5191776122E75CE6EC127275C825EFB769F90AE3667A04D1"
       "C9681",
       {kKbpk,
        {"header",
         "the header: 16 characters and the optional blocks they count; the version (A-C "
         "Triple-DES KBPK, D AES) and algorithm (T, A, D, H: the key's) letters choose the keys, "
         "the length digits are computed (required)",
         Argument::kOption, "TEXT"},
        {"key",
         "the key to wrap, in hex, of the header's algorithm: 16 hex digits (D), 32 or 48 (T), "
         "32, 48 or 64 (A), up to 128 (H) (required)",
         Argument::kOption, "HEX"}},
       Wrap});
  commands.push_back(
      {"keyblock",
       "unwrap",
       "check an ANSI X9.143 (TR-31) key block in full and print its key (--json: and its header "
       "fields and optional blocks)",
       "decryptdll keyblock unwrap --kbpk 89E88CF7931444F334BD7547FC3F380C --block "
       "A0072P0TE00E0000F5161ED902807AF26F1D62263644BD24192FDB3193C730301CEE8701\n"
       "  F039121BEC83D26B169BDCD5B22AAF8F",
       {kKbpk,
        kBlock,
        {"kcv",
         "print the key's check value instead of the key (legacy for DES and Triple-DES, CMAC for "
         "AES); for a non-exportable key (N)",
         Argument::kFlag}},
       Unwrap});
  commands.push_back(
      {"keyblock",
       "rewrap",
       "move the key of a key block under another KBPK (and version); the key stays in the "
       "library; the padding is random, so the block differs from run to run after its header",
       "decryptdll keyblock rewrap --kbpk 89E88CF7931444F334BD7547FC3F380C --new-kbpk "
       "88E1AB2A2E3DD38C1FA039A536500CC8A87AB9D62DC92C01058FA79F44657DE6 --version D --block "
       "A0072P0TE00E0000F5161ED902807AF26F1D62263644BD24192FDB3193C730301CEE8701\n"
       "  "
       "D0112P0TE00E00007B69F0807E69AA1A3E74669AA5DCDCDC4285EE0F743E84F50A926CDE1EAE852B0C0007083FA"
       "FEE6425A566D773EEE719",
       {kKbpk,
        kBlock,
        {"new-kbpk", "the new KBPK, of the new version's algorithm (required)", Argument::kOption,
         "HEX"},
        {"version", "the new block's version: A, B, C or D (default: the block's own)",
         Argument::kOption, "A|B|C|D"}},
       Rewrap});
  commands.push_back(
      {"key",
       "combine",
       "a key of two or more clear components (exclusive-or), each checked against its check "
       "value when given; prints the key and its check value",
       "decryptdll key combine --component 0123456789ABCDEF0123456789ABCDEF --component "
       "0000000000000000FFFFFFFFFFFFFFFF\n  0123456789ABCDEFFEDCBA9876543210 08D7B4",
       {{"component",
         "a clear key component in hex: 16, 32 or 48 digits (DES, Triple-DES), or 32, 48 or 64 "
         "with --cipher aes; given twice or more (required)",
         Argument::kRepeated, "HEX"},
        {"kcv",
         "the check value of each component, in the same order (one per --component, or none)",
         Argument::kRepeated, "HEX"},
        {"cipher", "tdes (default; DES for 16-digit components) or aes", Argument::kOption,
         "tdes|aes"},
        {"method", "check values: legacy (default, zeros enciphered) or cmac", Argument::kOption,
         "legacy|cmac"}},
       Combine});
}

}  // namespace decryptdll_tool
