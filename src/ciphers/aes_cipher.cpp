// AesCipher: key and IV handling, the precondition rules of the whole-buffer
// operations and the padded encryption; the one-block steps and AesKey128,
// which share the engine chosen once. The block work is done by the portable
// or the AES-NI engine.
#include "ciphers/aes_cipher.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "ciphers/aes_engine.h"
#include "ciphers/aes_key128.h"
#include "frame/cpu.h"
#include "frame/secure_bytes.h"

namespace decryptdll {
namespace {

const aes_engine::Engine& EngineFor(bool aes_ni) noexcept {
  if (aes_ni) return *aes_engine::AesNiEngine();
  return aes_engine::PortableEngine();
}

// The engine chosen for this processor, asked for once. Threads that meet
// here before it is stored all store the same engine, so the pointer needs
// no ordering and no initialisation guard.
std::atomic<const aes_engine::Engine*> automatic_engine{nullptr};

const aes_engine::Engine& OneBlockEngine(AesImplementation implementation) noexcept {
  if (implementation == AesImplementation::kAuto) {
    const aes_engine::Engine& engine = EngineFor(AesCipher::CpuHasAesNi());
    automatic_engine.store(&engine, std::memory_order_relaxed);
    return engine;
  }
  return EngineFor(implementation != AesImplementation::kPortable && AesCipher::CpuHasAesNi());
}

template <auto kStep, typename... Args>
[[gnu::noinline]] void RunOnChosenEngine(AesImplementation implementation, Args... args) noexcept {
  (OneBlockEngine(implementation).*kStep)(args...);
}

// One step of a derivation chain on the engine for |implementation|: once
// the automatic engine is known, a load and a call, so that a chain of
// steps does not ask the processor on every one. The stack the engine used
// is wiped after it.
template <auto kStep, typename... Args>
void RunOneBlockStep(AesImplementation implementation, Args... args) noexcept {
  const aes_engine::Engine* engine = implementation == AesImplementation::kAuto
                                         ? automatic_engine.load(std::memory_order_relaxed)
                                         : nullptr;
  if (engine == nullptr) [[unlikely]] {
    RunOnChosenEngine<kStep>(implementation, args...);
  } else {
    (engine->*kStep)(args...);
  }
  WipeSpentStack();
}

// Encrypts |blocks| blocks in |mode| (0-3), continuing from |chain|.
void EncryptBlocks(const aes_engine::Engine& engine, const aes_engine::RoundKeys& keys,
                   AesMode mode, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                   std::size_t blocks) noexcept {
  switch (mode) {
    case kAesEcb:
      engine.encrypt_ecb(keys, in, out, blocks);
      break;
    case kAesCbc:
      engine.encrypt_cbc(keys, chain, in, out, blocks);
      break;
    case kAesCfb:
      engine.encrypt_cfb(keys, chain, in, out, blocks);
      break;
    case kAesOfb:
      engine.crypt_ofb(keys, chain, in, out, blocks);
      break;
  }
}

}  // namespace

// The processor check lives outside the AES-NI file, which is compiled for
// instructions the processor may not have.
bool aes_engine::ProcessorHasAesNi() noexcept {
  const CpuFeatures& cpu = Cpu();
  return cpu.aes_ni && cpu.ssse3 && cpu.sse41;
}

AesCipher::AesCipher(AesImplementation implementation) noexcept
    : aes_ni_(implementation != AesImplementation::kPortable && CpuHasAesNi()) {}

AesCipher::~AesCipher() {
  Cleanse(encrypt_keys_, sizeof(encrypt_keys_));
  Cleanse(decrypt_keys_, sizeof(decrypt_keys_));
  Cleanse(iv_, sizeof(iv_));
}

bool AesCipher::UsesAesNi() const noexcept { return aes_ni_; }

bool AesCipher::CpuHasAesNi() noexcept {
  return aes_engine::AesNiEngine() != nullptr && aes_engine::ProcessorHasAesNi();
}

void AesCipher::MakeKey(const uint8_t* key, int length) noexcept {
  if (key == nullptr || (length != 16 && length != 24 && length != 32)) return;
  rounds_ = EngineFor(aes_ni_).expand_key(key, length, encrypt_keys_, decrypt_keys_);
  key_length_ = length;
  key_set_ = true;
}

void AesCipher::EncryptOneBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16],
                                AesImplementation implementation) noexcept {
  RunOneBlockStep<&aes_engine::Engine::encrypt_block_128>(implementation, key, in, out);
}

void AesCipher::DecryptOneBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16],
                                AesImplementation implementation) noexcept {
  RunOneBlockStep<&aes_engine::Engine::decrypt_block_128>(implementation, key, in, out);
}

void AesCipher::EncryptChain(const uint8_t key[16], const uint8_t* data, std::size_t steps,
                             uint8_t out[16], AesImplementation implementation) noexcept {
  RunOneBlockStep<&aes_engine::Engine::encrypt_chain_128>(implementation, key, data, steps, out);
}

void AesKey128::SetByChain(const uint8_t key[16], const uint8_t* data, std::size_t steps) noexcept {
  const aes_engine::Engine* engine = implementation_ == AesImplementation::kAuto
                                         ? automatic_engine.load(std::memory_order_relaxed)
                                         : nullptr;
  if (engine == nullptr) [[unlikely]] {
    engine = &OneBlockEngine(implementation_);
  }
  engine->encrypt_chain_128(key, data, steps, key_.data());
  engine_ = engine;
}

void AesKey128::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (engine_ != nullptr) engine_->encrypt_block_128(key_.data(), in, out);
}

void AesKey128::DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (engine_ != nullptr) engine_->decrypt_block_128(key_.data(), in, out);
}

void AesKey128::CopyKey(uint8_t out[16]) const noexcept {
  if (engine_ != nullptr) std::memcpy(out, key_.data(), key_.size());
}

void AesCipher::SetIv(const uint8_t* iv) noexcept {
  if (iv == nullptr) {
    iv_set_ = false;
    return;
  }
  std::memcpy(iv_, iv, sizeof(iv_));
  iv_set_ = true;
}

void AesCipher::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (!key_set_) return;
  EngineFor(aes_ni_).encrypt_ecb({encrypt_keys_, decrypt_keys_, rounds_}, in, out, 1);
}

void AesCipher::DecryptBlock(const uint8_t in[16], uint8_t out[16]) const noexcept {
  if (!key_set_) return;
  EngineFor(aes_ni_).decrypt_ecb({encrypt_keys_, decrypt_keys_, rounds_}, in, out, 1);
}

bool AesCipher::CanRun(const uint8_t* in, const uint8_t* out, uint32_t length,
                       AesMode mode) const noexcept {
  if (in == nullptr || out == nullptr || !key_set_ || length == 0 || length % 16 != 0) {
    return false;
  }
  return mode >= kAesEcb && mode <= kAesOfb && (mode == kAesEcb || iv_set_);
}

void AesCipher::Encrypt(const uint8_t* in, uint8_t* out, uint32_t length,
                        AesMode mode) const noexcept {
  if (!CanRun(in, out, length, mode)) return;
  const aes_engine::Engine& engine = EngineFor(aes_ni_);
  const aes_engine::RoundKeys keys = {encrypt_keys_, decrypt_keys_, rounds_};
  const std::size_t blocks = length / 16;
  // Chaining runs on a copy so that the stored IV is never advanced.
  uint8_t chain[16];
  std::memcpy(chain, iv_, sizeof(chain));
  EncryptBlocks(engine, keys, mode, chain, in, out, blocks);
  // The OFB chain is key stream.
  Cleanse(chain, sizeof(chain));
}

void AesCipher::Decrypt(const uint8_t* in, uint8_t* out, uint32_t length,
                        AesMode mode) const noexcept {
  if (!CanRun(in, out, length, mode)) return;
  const aes_engine::Engine& engine = EngineFor(aes_ni_);
  const aes_engine::RoundKeys keys = {encrypt_keys_, decrypt_keys_, rounds_};
  const std::size_t blocks = length / 16;
  uint8_t chain[16];
  std::memcpy(chain, iv_, sizeof(chain));
  switch (mode) {
    case kAesEcb:
      engine.decrypt_ecb(keys, in, out, blocks);
      break;
    case kAesCbc:
      engine.decrypt_cbc(keys, chain, in, out, blocks);
      break;
    case kAesCfb:
      engine.decrypt_cfb(keys, chain, in, out, blocks);
      break;
    case kAesOfb:
      engine.crypt_ofb(keys, chain, in, out, blocks);
      break;
  }
  Cleanse(chain, sizeof(chain));
}

void AesCipher::EncryptPadded(const uint8_t* in, uint8_t* out, uint32_t length,
                              AesMode mode) const {
  // The padded size is computed wide: a length within 32 bytes of 2^32 has no
  // padded size the 32-bit interface can express, and is refused as the
  // padded encryption has always refused a buffer it could not allocate.
  const uint64_t total = (uint64_t{length} + 15u) / 16u * 16u + 16u;
  if (total > std::numeric_limits<uint32_t>::max()) {
    throw std::runtime_error("Allocating memory failed.");
  }
  // The zero-filled padded buffer is never built: the whole input blocks
  // are encrypted where they lie, then the partial last block and the
  // trailer block from a local copy, the chain carried on between them. All
  // four modes run left to right, so the bytes are those of encrypting the
  // padded buffer in one call, and nothing is allocated.
  uint8_t tail[32] = {};
  if (!CanRun(tail, out, sizeof(tail), mode)) return;
  const uint32_t whole = length / 16u * 16u;
  const uint32_t rest = length - whole;
  if (rest != 0) std::memcpy(tail, in + whole, rest);
  const std::size_t tail_length = rest == 0 ? 16 : 32;
  tail[tail_length - 16] = static_cast<uint8_t>(rest == 0 ? 16 : rest);

  const aes_engine::Engine& engine = EngineFor(aes_ni_);
  const aes_engine::RoundKeys keys = {encrypt_keys_, decrypt_keys_, rounds_};
  uint8_t chain[16];
  std::memcpy(chain, iv_, sizeof(chain));
  if (whole != 0) EncryptBlocks(engine, keys, mode, chain, in, out, whole / 16u);
  EncryptBlocks(engine, keys, mode, chain, tail, tail, tail_length / 16);
  std::memcpy(out + whole, tail, tail_length);
  // The tail held the caller's clear data; the OFB chain is key stream.
  Cleanse(tail, sizeof(tail));
  Cleanse(chain, sizeof(chain));
}

}  // namespace decryptdll
