// TdesKey: the schedules are those of TdesCipher's DES engine, made once; a
// block is one pass of its rounds over them.
#include "ciphers/tdes_key.h"

#include <cstring>

#include "frame/secure_bytes.h"

namespace decryptdll {

TdesKey::TdesKey() noexcept = default;

TdesKey::~TdesKey() { Wipe(); }

void TdesKey::Wipe() noexcept {
  Cleanse(schedules_, sizeof(schedules_));
  key_size_ = 0;
}

bool TdesKey::SetKey(std::span<const uint8_t> key) noexcept {
  Wipe();
  if (key.size() != 8 && key.size() != 16 && key.size() != 24) return false;
  ExpandDesSchedule(key.data(), schedules_[0]);
  if (key.size() != 8) {
    ExpandDesSchedule(key.data() + 8, schedules_[1]);
    if (key.size() == 24) {
      ExpandDesSchedule(key.data() + 16, schedules_[2]);
    } else {
      std::memcpy(&schedules_[2], &schedules_[0], sizeof(DesSchedule));
    }
  }
  key_size_ = key.size();
  // The expansion's table pointers, indexed by key bytes, lay below this frame.
  WipeSpentStack();
  return true;
}

void TdesKey::EncryptBlock(const uint8_t in[8], uint8_t out[8]) const noexcept {
  if (key_size_ == 8) {
    DesEncryptBlock(schedules_[0], in, out);
  } else if (key_size_ != 0) {
    TripleDesEncryptBlock(schedules_[0], schedules_[1], schedules_[2], in, out);
  }
}

void TdesKey::DecryptBlock(const uint8_t in[8], uint8_t out[8]) const noexcept {
  if (key_size_ == 8) {
    DesDecryptBlock(schedules_[0], in, out);
  } else if (key_size_ != 0) {
    TripleDesDecryptBlock(schedules_[0], schedules_[1], schedules_[2], in, out);
  }
}

}  // namespace decryptdll
