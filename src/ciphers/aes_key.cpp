// AesKey: the schedule is made and kept by the engine's key expansion; a
// block is one call of the engine's ECB on it.
#include "ciphers/aes_key.h"

#include "ciphers/aes_engine.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

const aes_engine::Engine* EngineFor(AesImplementation implementation) noexcept {
  if (implementation != AesImplementation::kPortable && AesCipher::CpuHasAesNi()) {
    return aes_engine::AesNiEngine();
  }
  return &aes_engine::PortableEngine();
}

}  // namespace

AesKey::AesKey() noexcept : AesKey(AesImplementation::kAuto) {}

AesKey::AesKey(AesImplementation implementation) noexcept : engine_(EngineFor(implementation)) {}

AesKey::~AesKey() { Wipe(); }

void AesKey::Wipe() noexcept {
  Cleanse(encrypt_keys_, sizeof(encrypt_keys_));
  Cleanse(decrypt_keys_, sizeof(decrypt_keys_));
  rounds_ = 0;
  key_size_ = 0;
}

bool AesKey::SetKey(std::span<const uint8_t> key) noexcept {
  Wipe();
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return false;
  rounds_ =
      engine_->expand_key(key.data(), static_cast<int>(key.size()), encrypt_keys_, decrypt_keys_);
  key_size_ = key.size();
  // The expansion may have spilled round keys below this frame.
  WipeSpentStack();
  return true;
}

bool AesKey::UsesAesNi() const noexcept { return engine_ == aes_engine::AesNiEngine(); }

void AesKey::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (key_size_ == 0) return;
  engine_->encrypt_ecb({encrypt_keys_, decrypt_keys_, rounds_}, in, out, 1);
}

void AesKey::DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (key_size_ == 0) return;
  engine_->decrypt_ecb({encrypt_keys_, decrypt_keys_, rounds_}, in, out, 1);
}

}  // namespace decryptdll
