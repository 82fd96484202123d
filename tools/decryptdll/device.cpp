// Device and utility commands: initial-key load packets, white lists,
// firmware signatures and Base64.
#include <openssl/crypto.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "arguments.h"
#include "command.h"
#include "library_internals.h"

namespace decryptdll_tool {
namespace {

Result LoadDukpt(const Request& request) {
  const Bytes bdk = BdkArgument(request);
  const Bytes ksn = HexArgument(
      request, "ksn", {{16, "initial key serial number"}, {20, "KSN; its counter is not loaded"}});
  // Read before the packets exist: a refused flag leaves none behind.
  const bool show_key = request.Flag("show-key");
  std::string bdk_text = Hex(bdk);
  const std::string ksn_text = Hex(ksn.data(), 8);
  uint8_t status[15];
  uint8_t ksn_packet[35];
  uint8_t key_packet[59];
  const uint8_t done =
      LoadDukptKey(ksn_text.c_str(), bdk_text.c_str(), status, ksn_packet, key_packet);
  WipeString(bdk_text);
  if (done != 1) throw Refusal("LoadDukptKey", done, "the texts were refused");
  Result result;
  result.Add("status", Hex(status, sizeof status));
  result.Add("ksn", Hex(ksn_packet, sizeof ksn_packet));
  if (show_key) {
    result.Add("key", Hex(key_packet, sizeof key_packet));
  } else {
    result.lines.push_back("key: (the initial-key packet is shown with --show-key)");
  }
  OPENSSL_cleanse(key_packet, sizeof key_packet);
  return result;
}

Result WhiteList(const Request& request) {
  const std::string& text = request.Get("RECORDS", "12-digit hex records");
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) {
      throw UsageError(request.Shown("RECORDS"),
                       "character " + std::to_string(i + 1) + " is not a hex digit");
    }
    ++digits;
  }
  if (digits % 12 != 0 || digits / 2 > 1024) {
    throw UsageError(request.Shown("RECORDS"), std::to_string(digits) +
                                                   " hex digits; expected a multiple of 12 (one "
                                                   "record of 12 digits each), at most 2048");
  }
  std::vector<uint8_t> der(4096);
  uint32_t length = 0;
  const int32_t done =
      PackWhiteListASN_1(text.c_str(), static_cast<int32_t>(text.size()), der.data(), &length);
  if (done != 1) throw Refusal("PackWhiteListASN_1", done, "the white list was refused");
  Result result;
  result.Add("der", Hex(der.data(), length), Result::kBare);
  return result;
}

void CheckReadable(const Request& request, const std::string& name, const char* what) {
  const std::string& path = request.Get(name, what);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UsageError(request.Shown(name), "cannot open '" + path + "' for reading");
}

Result SignFirmware(const Request& request) {
  CheckReadable(request, "FIRMWARE", "the firmware image file");
  CheckReadable(request, "KEY", "the PEM private-key file");
  const std::string& signature_path = request.Get("SIGNATURE", "the signature file to write");
  const uint8_t done = Sign_FirmwareCode(request.Get("FIRMWARE", "").c_str(),
                                         request.Get("KEY", "").c_str(), signature_path.c_str());
  if (done != 1) {
    throw Refusal("Sign_FirmwareCode", done,
                  done == 0 ? "the firmware file was not opened"
                            : "not signed (the library's message above says why)");
  }
  std::ifstream file(signature_path, std::ios::binary);
  const std::vector<uint8_t> signature((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
  Result result;
  result.Add("signature", Hex(signature.data(), signature.size()), Result::kBare);
  result.Add("file", signature_path, Result::kJsonOnly);
  return result;
}

Result Base64Encode(const Request& request) {
  const Bytes data = HexData(request, "HEX", 1 << 20);
  std::vector<char> text(4 * ((data.size() + 2) / 3) + 5, '\0');
  const uint8_t done =
      EncodeTo64FromBits(text.data(), data.data(), static_cast<int32_t>(data.size()));
  if (done != 1) throw Refusal("EncodeTo64FromBits", done, "not encoded");
  Result result;
  result.Add("base64", std::string(text.data()), Result::kBare);
  return result;
}

Result Base64Decode(const Request& request) {
  const std::string& text = request.Get("TEXT", "Base64 text");
  // The library's decoder itself: DecodeFrom64ToBits reports the byte count
  // modulo 256 only.
  Bytes data(text.size() / 4 * 3 + 3);
  const int count = internals::Base64Decode(text.c_str(), data.data(), 0);
  if (count < 0) {
    throw UsageError(request.Shown("TEXT"), "not Base64 text (RFC 4648 standard alphabet)");
  }
  Result result;
  result.Add("hex", Hex(data.data(), static_cast<std::size_t>(count)), Result::kBare);
  return result;
}

}  // namespace

void AddDeviceCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"load-dukpt",
       "",
       "the three packets of a DUKPT initial-key load (LoadDukptKey): status, KSN and key",
       "decryptdll load-dukpt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E0",
       {{"bdk", "base derivation key, 32 hex digits (required)"},
        {"ksn", "initial key serial number, 16 hex digits (required)"},
        {"show-key", "also print the initial-key packet", Argument::kFlag}},
       LoadDukpt,
       false});
  commands.push_back({"whitelist",
                      "",
                      "pack a white list of 12-digit records into DER",
                      "decryptdll whitelist 454757454757",
                      {{"RECORDS", "the white list in hex (required)", Argument::kPositional}},
                      WhiteList});
  commands.push_back({"sign-firmware",
                      "",
                      "sign a firmware image (RSASSA-PKCS1-v1_5, SHA-256)",
                      "decryptdll sign-firmware firmware.bin key.pem firmware.sig",
                      {{"FIRMWARE", "firmware image file (required)", Argument::kPositional},
                       {"KEY", "PEM RSA private-key file (required)", Argument::kPositional},
                       {"SIGNATURE", "signature file to write (required)", Argument::kPositional}},
                      SignFirmware,
                      false});
  commands.push_back({"base64",
                      "encode",
                      "Base64 text of hex data",
                      "decryptdll base64 encode 666F6F626172\n  Zm9vYmFy",
                      {{"HEX", "the data in hex (required)", Argument::kPositional}},
                      Base64Encode});
  commands.push_back({"base64",
                      "decode",
                      "hex of Base64 text",
                      "decryptdll base64 decode Zm9vYmFy\n  666F6F626172",
                      {{"TEXT", "Base64 text (required)", Argument::kPositional}},
                      Base64Decode});
}

}  // namespace decryptdll_tool
