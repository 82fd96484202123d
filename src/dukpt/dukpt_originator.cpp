// DukptOriginator: the ANSI X9.24-1 originator algorithm (A.2) with its
// future-key registers, as a device runs it.
#include "dukpt/dukpt_originator.h"

#include <cstring>

#include "ciphers/check_byte.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

DukptOriginator::DukptOriginator() noexcept {
  for (int r = 0; r < kRegisterCount; ++r) EraseRegister(r);
  std::memset(ksn_, 0, sizeof(ksn_));
}

DukptOriginator::~DukptOriginator() {
  Cleanse(registers_, sizeof(registers_));
  Cleanse(ksn_, sizeof(ksn_));
}

uint8_t DukptOriginator::Lrc(const uint8_t key[16]) noexcept {
  return LongitudinalCheck(key, kKeyLength);
}

bool DukptOriginator::RegisterValid(int index) const noexcept {
  if (index < 0 || index >= kRegisterCount) return false;
  return registers_[index].lrc == Lrc(registers_[index].key);
}

void DukptOriginator::EraseRegister(int index) noexcept {
  // An erased register fails the LRC check: zero key, LRC 0xFF.
  Cleanse(registers_[index].key, kKeyLength);
  registers_[index].lrc = 0xFF;
}

void DukptOriginator::WriteCounterToKsn() noexcept { WriteCounter(ksn_, counter_); }

int DukptOriginator::LoadInitialKey(const uint8_t ipek[16], const uint8_t ksn[10]) noexcept {
  Cleanse(registers_, sizeof(registers_));
  counter_ = 0;
  std::memcpy(registers_[kRegisterCount - 1].key, ipek, kKeyLength);
  std::memcpy(ksn_, ksn, sizeof(ksn_));
  WriteCounterToKsn();
  // All 21 future keys of the IPEK; register 20 comes last, so the IPEK is
  // replaced by the future key of bit 0 and no longer kept.
  GenerateFutureKeys(0x100000, kRegisterCount - 1);
  counter_ = 1;
  WriteCounterToKsn();
  return kDone;
}

void DukptOriginator::GenerateFutureKeys(uint32_t shift, int current) noexcept {
  while (shift != 0) {
    // CR1: the rightmost 8 bytes of the KSN register OR the shift register.
    uint8_t cr1[8];
    std::memcpy(cr1, ksn_ + 2, 8);
    cr1[5] |= static_cast<uint8_t>(shift >> 16);
    cr1[6] |= static_cast<uint8_t>(shift >> 8);
    cr1[7] |= static_cast<uint8_t>(shift);
    FutureKeyRegister& target = registers_[RegisterIndex(shift)];
    NonReversibleKeyGen(registers_[current].key, cr1, target.key);
    target.lrc = Lrc(target.key);
    shift >>= 1;
  }
}

void DukptOriginator::NewKey(uint32_t shift, int current) noexcept {
  if (CountOneBits(counter_) < kDukptMaxOneBits) {
    if ((shift >> 1) != 0) GenerateFutureKeys(shift >> 1, current);
    EraseRegister(current);
    counter_ += 1;
  } else {
    // Ten one-bits: no future keys; adding the lowest one-bit skips every
    // counter value with more than ten.
    EraseRegister(current);
    counter_ += shift;
  }
  WriteCounterToKsn();
}

int DukptOriginator::NextDataKey(uint8_t ksn_out[10], uint8_t key_out[16]) noexcept {
  if (counter_ > kDukptCounterLimit) return kExhausted;
  if (counter_ == 0) return kRefused;  // never loaded

  uint32_t shift = 0;
  int current = 0;
  for (;;) {
    current = RegisterIndex(counter_);
    // 0x200000 itself has no register: the counter is used up.
    if (current < 0 || counter_ > kDukptCounterLimit) return kExhausted;
    shift |= 1u << (20 - current);
    if (RegisterValid(current)) break;
    counter_ += shift;
  }

  WriteCounterToKsn();
  Key16 key;
  std::memcpy(key.data(), registers_[current].key, kKeyLength);
  ApplyDukptVariant(cipher_, kDukptData, key.data());
  std::memcpy(key_out, key.data(), kKeyLength);
  std::memcpy(ksn_out, ksn_, sizeof(ksn_));
  NewKey(shift, current);
  return kDone;
}

int DukptOriginator::KeyForCounter(uint32_t counter, uint8_t ksn_out[10], uint8_t key_out[16],
                                   uint8_t variant) noexcept {
  if (counter_ > kDukptCounterLimit) return kExhausted;
  if (counter == 0 || counter > kDukptCounterMask) return kRefused;
  const int current = RegisterIndex(counter);
  // A register that fails its LRC would only repeat: report failure instead.
  if (!RegisterValid(current)) return kRefused;
  const uint32_t shift = counter & (~counter + 1);  // lowest one-bit

  counter_ = counter;
  WriteCounterToKsn();
  Key16 key;
  std::memcpy(key.data(), registers_[current].key, kKeyLength);
  ApplyDukptVariant(cipher_, variant, key.data());
  std::memcpy(key_out, key.data(), kKeyLength);
  std::memcpy(ksn_out, ksn_, sizeof(ksn_));
  NewKey(shift, current);
  return kDone;
}

}  // namespace decryptdll
