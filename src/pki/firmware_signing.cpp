// Firmware image signing: SHA-256 of the image, RSASSA-PKCS1-v1_5 under a PEM
// key, the raw signature written to a new file, each step told to the
// operator.
#include <openssl/rsa.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "hash/hash.h"
#include "pki/pem_private_key.h"
#include "pki/pki.h"

namespace decryptdll {
namespace {

using Digest = std::array<uint8_t, kSha256Length>;

// Files are opened as the caller names them; a missing name opens nothing.
std::FILE* OpenFile(const char* path, const char* mode) {
  return path != nullptr ? std::fopen(path, mode) : nullptr;
}

const char* PathText(const char* path) { return path != nullptr ? path : ""; }

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(file, offset, origin) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
#endif
}

int64_t TellFile(std::FILE* file) {
#if defined(_WIN32)
  return _ftelli64(file);
#else
  return static_cast<int64_t>(ftello(file));
#endif
}

// HashFile digests the whole of |file| in pieces. False for a size beyond a
// signed 32-bit count or a file that cannot be read to its end.
bool HashFile(std::FILE* file, Digest& digest) {
  if (!SeekFile(file, 0, SEEK_END)) return false;
  const int64_t size = TellFile(file);
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) return false;
  if (!SeekFile(file, 0, SEEK_SET)) return false;

  Sha256Context context;
  Sha256Init(&context);
  std::array<uint8_t, 16384> piece;
  int64_t remaining = size;
  while (remaining > 0) {
    const std::size_t wanted = remaining < static_cast<int64_t>(piece.size())
                                   ? static_cast<std::size_t>(remaining)
                                   : piece.size();
    const std::size_t got = std::fread(piece.data(), 1, wanted, file);
    if (got != wanted) return false;
    Sha256Update(&context, piece.data(), static_cast<uint32_t>(got));
    remaining -= static_cast<int64_t>(got);
  }
  Sha256Final(&context, digest.data());
  return true;
}

// Two upper-case digits and a space per digest byte.
std::string HashDisplayText(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(3 * digest.size());
  for (uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
    text.push_back(' ');
  }
  return text;
}

// Fails a signing step: shows its message, where it has one.
bool StepFailed(const char* message) {
  if (message != nullptr) ShowMessage(message);
  return false;
}

// SignDigest makes the RSASSA-PKCS1-v1_5 SHA-256 signature of |digest|
// (RFC 8017 8.2.1, the DigestInfo added by OpenSSL) under |key|.
bool SignDigest(EVP_PKEY* key, const Digest& digest, std::vector<uint8_t>& signature) {
  EvpPkeyCtxPtr ctx(key != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr);
  if (!ctx) return StepFailed("EVP_PKEY_CTX_new error\n");
  if (EVP_PKEY_sign_init(ctx.get()) <= 0) return StepFailed(nullptr);
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return StepFailed("EVP_PKEY_CTX_set_rsa_padding error\n");
  }
  if (EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0) {
    return StepFailed("EVP_PKEY_CTX_set_signature_md error\n");
  }
  std::size_t length = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) <= 0) {
    return StepFailed("EVP_PKEY_sign error\n");
  }
  signature.assign(length, 0);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) <= 0) {
    return StepFailed("EVP_PKEY_sign error\n");
  }
  signature.resize(length);
  return true;
}

bool WriteSignatureFile(const char* path, const std::vector<uint8_t>& signature) {
  FilePtr file(OpenFile(path, "wb"));
  if (!file) return false;
  const bool written =
      std::fwrite(signature.data(), 1, signature.size(), file.get()) == signature.size();
  const bool closed = std::fclose(file.release()) == 0;
  if (written && closed) return true;
  // A partly written file is not a signature.
  std::remove(path);
  return false;
}

}  // namespace

uint8_t SignFirmwareFile(const char* firmware_path, const char* key_path,
                         const char* signature_path) {
  Digest digest{};
  {
    FilePtr firmware(OpenFile(firmware_path, "rb"));
    if (!firmware) {
      ShowMessage(PathText(firmware_path));
      return kFirmwareNotOpened;
    }
    if (!HashFile(firmware.get(), digest)) {
      ShowMessage(PathText(firmware_path));
      return kFirmwareFailed;
    }
  }
  ShowMessage(HashDisplayText(digest).c_str());

  std::vector<uint8_t> signature;
  {
    EvpPkeyPtr key = ReadPemPrivateKey(key_path);
    if (!SignDigest(key.get(), digest, signature)) return kFirmwareFailed;
  }
  ShowMessage("OK!");

  if (!WriteSignatureFile(signature_path, signature)) {
    ShowMessage(PathText(signature_path));
    return kFirmwareFailed;
  }
  ShowMessage("Sign_SUCCESS");
  return kFirmwareSigned;
}

}  // namespace decryptdll
