#include "pki/pem_private_key.h"

#include <openssl/pem.h>

namespace decryptdll {
namespace {

// Answers OpenSSL's pass-phrase request with "no pass phrase", so an
// encrypted key fails to load instead of prompting on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

EvpPkeyPtr ReadPemPrivateKey(const char* path) noexcept {
  if (path == nullptr) return nullptr;
  BioPtr bio(BIO_new(BIO_s_file()));
  if (!bio || BIO_read_filename(bio.get(), path) <= 0) return nullptr;
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
}

}  // namespace decryptdll
