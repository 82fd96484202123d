// The AES key material a register check looks for: a key, both of its
// schedules from the portable engine (the AES-NI engine's are checked
// against these) and every word of its encryption schedule rotated by one to
// three bytes (the AES-128 schedule carries rotated last words of its round
// keys). Header-only: it needs the library's cipher engines, which the shared
// test support does not link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ciphers/aes_engine.h"
#include "support/test_util.h"
#include "support/vector_registers.h"

#if defined(DECRYPTDLL_TEST_READS_VECTOR_REGISTERS)

namespace decryptdll::test {

struct AesSchedule {
  explicit AesSchedule(const Bytes& key) {
    rounds = aes_engine::PortableEngine().expand_key(key.data(), static_cast<int>(key.size()),
                                                     encrypt, decrypt);
  }
  std::size_t Words() const { return 4 * static_cast<std::size_t>(rounds + 1); }
  Bytes Encrypt() const { return Bytes(AsBytes(encrypt), AsBytes(encrypt) + 4 * Words()); }
  Bytes Decrypt() const { return Bytes(AsBytes(decrypt), AsBytes(decrypt) + 4 * Words()); }
  aes_engine::RoundKeys Keys() const { return {encrypt, decrypt, rounds}; }

  static const uint8_t* AsBytes(const uint32_t* words) {
    return reinterpret_cast<const uint8_t*>(words);
  }

  uint32_t encrypt[60];
  uint32_t decrypt[60];
  int rounds;
};

// Adds |key| and its round keys to |secrets| under |name|.
inline void AddAesKey(std::vector<RegisterSecret>& secrets, const std::string& name,
                      const Bytes& key) {
  const AesSchedule schedule(key);
  secrets.push_back({name, key});
  secrets.push_back({name + " encryption round keys", schedule.Encrypt()});
  secrets.push_back({name + " decryption round keys", schedule.Decrypt()});
  Bytes rotated;
  for (std::size_t i = 0; i < schedule.Words(); ++i) {
    const uint32_t word = schedule.encrypt[i];
    for (int bits : {8, 16, 24}) {
      const uint32_t turned = (word >> bits) | (word << (32 - bits));
      const uint8_t* bytes = AesSchedule::AsBytes(&turned);
      rotated.insert(rotated.end(), bytes, bytes + 4);
    }
  }
  secrets.push_back({name + " round key words rotated", rotated});
}

}  // namespace decryptdll::test

#endif
