// Device and utility commands: initial-key load packets, white lists,
// firmware signatures and Base64.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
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
  const Bytes ksn =
      HexArgument(request, "ksn", {{16, "the initial key serial number: a KSN's first 16 digits"}});
  // Read before the packets exist: a refused flag leaves none behind.
  const bool show_key = request.Flag("show-key");
  std::string bdk_text = Hex(bdk);
  const std::string ksn_text = Hex(ksn);
  uint8_t status[15];
  uint8_t ksn_packet[35];
  uint8_t key_packet[59];
  const uint8_t done =
      LoadDukptKey(ksn_text.c_str(), bdk_text.c_str(), status, ksn_packet, key_packet);
  WipeString(bdk_text);
  if (done != 1) throw Refusal("LoadDukptKey", done, "no load packets for this BDK and KSN");
  Result result;
  // Named *_packet: "status" is the exit status of an error object.
  result.Add("status_packet", Hex(status, sizeof status));
  result.Add("ksn_packet", Hex(ksn_packet, sizeof ksn_packet));
  if (show_key) {
    result.Add("key_packet", Hex(key_packet, sizeof key_packet));
  } else {
    result.lines.push_back("key_packet: (the initial-key packet is shown with --show-key)");
  }
  OPENSSL_cleanse(key_packet, sizeof key_packet);
  return result;
}

// A white-list record is a BIN range: its low bound, then its high bound,
// six decimal digits each. The library packs each record into a Bininfo
// (an empty setName and the two bounds as INTEGERs) of a DER Binblob.
constexpr std::size_t kRecordDigits = 12;
constexpr const char* kRecordFormat =
    "a record is a BIN range, its low then its high bound, six decimal digits each";
// The library's limit on the packed white list.
constexpr std::size_t kMaxWhiteListDer = 1024;

// DER sizes: a length field, and an INTEGER's content for a bound of at most
// six decimal digits (below 2^23).
std::size_t DerLengthBytes(std::size_t content) {
  return content < 0x80 ? 1 : content < 0x100 ? 2 : 3;
}
std::size_t DerIntegerBytes(long value) { return value < 0x80 ? 1 : value < 0x8000 ? 2 : 3; }

// The DER of |records| bounds: Binblob SEQUENCE { INTEGER 1, SET OF Bininfo }.
std::size_t WhiteListDerLength(std::size_t bininfo_bytes) {
  const std::size_t set = 1 + DerLengthBytes(bininfo_bytes) + bininfo_bytes;
  const std::size_t content = 3 + set;
  return 1 + DerLengthBytes(content) + content;
}

Result WhiteList(const Request& request) {
  const std::string& text =
      request.Get("RECORDS", "12-digit records (a BIN range's low and high bounds)");
  // The records without their spaces, and where each character came from.
  std::string digits;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    digits.push_back(text[i]);
    at.push_back(i + 1);
  }
  const std::string shown = request.Shown("RECORDS");
  std::size_t bininfo_bytes = 0;
  for (std::size_t start = 0; start < digits.size(); start += kRecordDigits) {
    const std::size_t number = start / kRecordDigits + 1;
    const std::string record = digits.substr(start, kRecordDigits);
    const std::string which = "record " + std::to_string(number) + " (" + record + ")";
    for (std::size_t k = 0; k < record.size(); ++k) {
      if (record[k] < '0' || record[k] > '9') {
        throw UsageError(shown, which + ": '" + std::string(1, record[k]) + "' (character " +
                                    std::to_string(at[start + k]) + ") is not a decimal digit; " +
                                    kRecordFormat);
      }
    }
    if (record.size() != kRecordDigits) {
      throw UsageError(shown, which + ": " + std::to_string(record.size()) +
                                  " digits; expected 12 (" + kRecordFormat + ")");
    }
    const long low = std::stol(record.substr(0, 6));
    const long high = std::stol(record.substr(6, 6));
    // Bininfo SEQUENCE { UTF8String "", INTEGER low, INTEGER high }.
    bininfo_bytes += 2 + 2 + (2 + DerIntegerBytes(low)) + (2 + DerIntegerBytes(high));
    if (WhiteListDerLength(bininfo_bytes) > kMaxWhiteListDer) {
      throw UsageError(shown, which + " does not fit: the packed white list holds at most " +
                                  "1,024 bytes of DER (" + std::to_string(number - 1) +
                                  " records of these fit)");
    }
  }
  std::vector<uint8_t> der(4096);
  uint32_t length = 0;
  const int32_t done =
      PackWhiteListASN_1(text.c_str(), static_cast<int32_t>(text.size()), der.data(), &length);
  if (done != 1) throw Refusal("PackWhiteListASN_1", done, "the white list was not packed");
  Result result;
  result.Add("der", Hex(der.data(), length), Result::kBare);
  return result;
}

void CheckReadable(const Request& request, const std::string& name, const char* what) {
  const std::string& path = request.Get(name, what);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw UsageError(request.Shown(name), "'" + path + "' is a directory; expected " + what);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UsageError(request.Shown(name), "cannot open '" + path + "' for reading");
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// OpenSSL asks for a pass phrase only for an encrypted key: note the asking
// and give none, so that nothing prompts on the terminal.
int NotePassphraseRequest(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

// Refuses a key file that sign-firmware cannot sign with, saying why: not
// PEM, protected by a pass phrase, no private key, or not an RSA key.
void CheckRsaKeyFile(const Request& request, const std::string& name) {
  const std::string& path = request.Get(name, "the PEM RSA private-key file");
  const std::string shown = request.Shown(name);
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string begin = "-----BEGIN ";
  const std::size_t label = text.find(begin);
  if (label == std::string::npos) {
    WipeString(text);
    throw UsageError(shown, "'" + path +
                                "' is not a PEM file (no -----BEGIN line); expected an RSA "
                                "private key in PEM");
  }
  const std::size_t label_end = text.find("-----", label + begin.size());
  const std::string kind = text.substr(
      label + begin.size(), label_end == std::string::npos ? 0 : label_end - label - begin.size());
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  bool asked = false;
  PkeyPtr key(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NotePassphraseRequest, &asked) : nullptr,
      EVP_PKEY_free);
  bio.reset();
  WipeString(text);
  ERR_clear_error();
  if (asked) {
    throw UsageError(shown, "'" + path +
                                "' is protected by a pass phrase; the tool reads unencrypted keys "
                                "only (openssl pkey -in KEY -out PLAIN writes one)");
  }
  if (!key) {
    throw UsageError(shown, "'" + path + "' holds no private key (its PEM block is " +
                                (kind.empty() ? std::string("unreadable") : "'" + kind + "'") +
                                "); expected an RSA private key");
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    throw UsageError(shown, "'" + path + "' holds " +
                                (type != nullptr ? std::string("an ") + type + " key"
                                                 : std::string("a key of another type")) +
                                ", not an RSA key; firmware is signed with RSA");
  }
}

// The signature file can be written: not a directory, in a folder that
// takes new files.
void CheckWritable(const Request& request, const std::string& name) {
  const std::string& path = request.Get(name, "the signature file to write");
  const std::string shown = request.Shown(name);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw UsageError(shown, "'" + path + "' is a directory; expected the signature file to write");
  }
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const bool exists = std::filesystem::exists(path, error);
  if (access(exists ? path.c_str() : folder.c_str(), W_OK) != 0) {
    throw UsageError(shown, "cannot write '" + path + "'");
  }
}

Result SignFirmware(const Request& request) {
  CheckReadable(request, "FIRMWARE", "the firmware image file");
  const std::string& firmware = request.Get("FIRMWARE", "");
  std::error_code error;
  const auto size = std::filesystem::file_size(firmware, error);
  if (!error && size > static_cast<std::uintmax_t>(std::numeric_limits<int32_t>::max())) {
    throw UsageError(request.Shown("FIRMWARE"),
                     "'" + firmware + "' has " + std::to_string(size) +
                         " bytes; the library signs images of up to 2,147,483,647 bytes");
  }
  CheckReadable(request, "KEY", "the PEM RSA private-key file");
  CheckRsaKeyFile(request, "KEY");
  CheckWritable(request, "SIGNATURE");
  const std::string& signature_path = request.Get("SIGNATURE", "the signature file to write");
  const uint8_t done =
      Sign_FirmwareCode(firmware.c_str(), request.Get("KEY", "").c_str(), signature_path.c_str());
  if (done != 1) {
    throw Refusal("Sign_FirmwareCode", done,
                  done == 0 ? "the firmware image '" + firmware + "' could not be opened"
                            : "not signed: the image could not be read to its end, the RSA key "
                              "could not sign its SHA-256 digest (a key too short?), or '" +
                                  signature_path + "' could not be written");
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
  if (done != 1) throw Refusal("EncodeTo64FromBits", done, "the data was not encoded");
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
       "the three packets of a DUKPT initial-key load (LoadDukptKey): key status, KSN and key "
       "(--json: status_packet, ksn_packet, key_packet)",
       "decryptdll load-dukpt --bdk 0123456789ABCDEFFEDCBA9876543210 --ksn FFFF9876543210E0\n"
       "  status_packet: 0246462F784D424175383D0D0A036D\n"
       "  ksn_packet: 0246462F776F524D6B5A47526B59354F4463324E54517A4D6A4577525443690D0A035D\n"
       "  key_packet: (the initial-key packet is shown with --show-key)",
       {{"bdk", "base derivation key, 32 hex digits (required)", Argument::kOption, "HEX"},
        {"ksn", "initial key serial number: exactly 16 hex digits, a KSN's first 16 (required)",
         Argument::kOption, "HEX"},
        {"show-key", "also print the initial-key packet", Argument::kFlag}},
       LoadDukpt,
       false});
  commands.push_back(
      {"whitelist",
       "",
       "pack a white list of card ranges into DER: at most 1,024 bytes, which hold 72 records of "
       "bounds from 100000 up (more of smaller ones)",
       "decryptdll whitelist 454757454757510000559999\n  "
       "3021020101311C300C0C00020306F065020306F065300C0C00020307C8300203088B7F",
       {{"RECORDS",
         "the records, 12 decimal digits each: a BIN range's low bound then its high bound, six "
         "digits each; spaces are ignored (required)",
         Argument::kPositional, "DIGITS"}},
       WhiteList});
  commands.push_back(
      {"sign-firmware",
       "",
       "sign a firmware image of up to 2 GiB (RSASSA-PKCS1-v1_5, SHA-256) with an unencrypted "
       "PEM RSA private key; prints the signature and writes it to SIGNATURE",
       "decryptdll sign-firmware firmware.bin key.pem firmware.sig\n"
       "  <the signature in hex: 512 digits for a 2048-bit key>",
       {{"FIRMWARE", "firmware image file (required)", Argument::kPositional, "PATH"},
        {"KEY", "PEM RSA private-key file, not protected by a pass phrase (required)",
         Argument::kPositional, "PATH"},
        {"SIGNATURE", "signature file to write (required)", Argument::kPositional, "PATH"}},
       SignFirmware,
       false});
  commands.push_back({"base64",
                      "encode",
                      "Base64 text of hex data (at most 1 MiB)",
                      "decryptdll base64 encode 666F6F626172\n  Zm9vYmFy",
                      {{"HEX", "the data in hex (required)", Argument::kPositional, "HEX"}},
                      Base64Encode});
  commands.push_back({"base64",
                      "decode",
                      "hex of Base64 text (RFC 4648 standard alphabet)",
                      "decryptdll base64 decode Zm9vYmFy\n  666F6F626172",
                      {{"TEXT", "Base64 text (required)", Argument::kPositional, "TEXT"}},
                      Base64Decode});
}

}  // namespace decryptdll_tool
