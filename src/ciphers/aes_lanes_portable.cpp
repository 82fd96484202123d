// The portable lane engine: each lane in turn on the portable single-key
// engine, its schedule in a local area wiped after the lane. It gives the
// AES-NI lane engine's results where the processor has no AES-NI.
#include "ciphers/aes_engine.h"
#include "ciphers/aes_lane_engine.h"
#include "frame/secure_bytes.h"

namespace decryptdll::aes_engine {
namespace {

void EncryptLanes(const AesLane* lanes, std::size_t count, std::size_t key_length,
                  std::size_t blocks) {
  const Engine& engine = PortableEngine();
  uint32_t encrypt[60];
  uint32_t decrypt[60];
  for (std::size_t i = 0; i < count; ++i) {
    const int rounds =
        engine.expand_key(lanes[i].key, static_cast<int>(key_length), encrypt, decrypt);
    engine.encrypt_ecb({encrypt, decrypt, rounds}, lanes[i].in, lanes[i].out, blocks);
  }
  Cleanse(encrypt, sizeof(encrypt));
  Cleanse(decrypt, sizeof(decrypt));
}

int ExpandDecrypt(const uint8_t* const* keys, std::size_t count, std::size_t key_length,
                  uint32_t (*schedules)[60]) {
  const Engine& engine = PortableEngine();
  uint32_t encrypt[60];
  int rounds = 0;
  for (std::size_t i = 0; i < count; ++i) {
    rounds = engine.expand_key(keys[i], static_cast<int>(key_length), encrypt, schedules[i]);
  }
  Cleanse(encrypt, sizeof(encrypt));
  return rounds;
}

void Decrypt(const uint32_t (*schedules)[60], int rounds, uint8_t* const* blocks,
             std::size_t count) {
  const Engine& engine = PortableEngine();
  for (std::size_t i = 0; i < count; ++i) {
    // The equivalent inverse cipher reads only the decryption keys.
    engine.decrypt_ecb({schedules[i], schedules[i], rounds}, blocks[i], blocks[i], 1);
  }
}

constexpr LaneEngine kPortableLaneEngine = {EncryptLanes, ExpandDecrypt, Decrypt};

}  // namespace

const LaneEngine& PortableLaneEngine() noexcept { return kPortableLaneEngine; }

}  // namespace decryptdll::aes_engine
