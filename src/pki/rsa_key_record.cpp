// Reading RsaKeyRecord key files.
#include "pki/rsa_key_record.h"

#include <cstdio>

#include "frame/openssl_deleters.h"

namespace decryptdll {

bool ReadKeyRecordFile(RsaKeyRecord& record, const char* path) noexcept {
  if (path == nullptr) return false;
  FilePtr file(std::fopen(path, "rb"));
  if (!file) return false;
  const auto bytes = record.Bytes();
  return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace decryptdll
