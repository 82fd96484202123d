#include "pki/pem_private_key.h"

#include <openssl/pem.h>

#include <array>
#include <cstdio>

#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

// Answers OpenSSL's pass-phrase request with "no pass phrase", so an
// encrypted key fails to load instead of prompting on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// ReadWhole copies the rest of |file| into a memory BIO on OpenSSL's secure
// heap (cleansed when freed); null on a read error.
BioPtr ReadWhole(std::FILE* file) noexcept {
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio) return nullptr;
  std::array<unsigned char, 4096> piece;
  bool ok = true;
  std::size_t count = 0;
  while (ok && (count = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
    ok = BIO_write(bio.get(), piece.data(), static_cast<int>(count)) == static_cast<int>(count);
  }
  Cleanse(piece.data(), piece.size());
  if (!ok || std::ferror(file) != 0) return nullptr;
  return bio;
}

}  // namespace

EvpPkeyPtr ReadPemPrivateKey(const char* path) noexcept {
  if (path == nullptr) return nullptr;
  // The C runtime opens the path as the bytes the caller gave (on Windows in
  // the ANSI code page, as every other file of the library); OpenSSL's file
  // BIO would first try to read a Windows path as UTF-8.
  FilePtr file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  BioPtr bio = ReadWhole(file.get());
  if (!bio) return nullptr;
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
}

}  // namespace decryptdll
