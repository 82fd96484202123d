// Reading unencrypted PEM private keys from a file named by the caller.
#pragma once

#include "frame/openssl_deleters.h"

namespace decryptdll {

// ReadPemPrivateKey reads the first private key of the PEM file at |path|
// (opened by the C runtime, read into a cleansed memory BIO freed before it
// returns). No pass phrase is supplied: an encrypted key is not read, and the
// operator is never prompted. Null when the file does not open or holds no
// unencrypted private key.
EvpPkeyPtr ReadPemPrivateKey(const char* path) noexcept;

}  // namespace decryptdll
