// DukptOriginator: the ANSI X9.24-1 transaction-originating device, with its
// 21 future-key registers, encryption counter and KSN register, and the
// building blocks it shares with the host-side derivation (non-reversible key
// generation, the key variants, the counter helpers).
#pragma once

#include <cstdint>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt.h"

namespace decryptdll {

// Counter values of the 21-bit DUKPT encryption counter.
inline constexpr uint32_t kDukptCounterMask = 0x1FFFFF;
inline constexpr uint32_t kDukptCounterLimit = 0x200000;
// A device never uses a counter with more than this many one-bits.
inline constexpr int kDukptMaxOneBits = 10;

// CountOneBits gives the number of one-bits among bits 0-20 of |counter|.
int CountOneBits(uint32_t counter) noexcept;

// CounterPrefix keeps the |n| highest one-bits of |counter| (bits 20 down to
// 0) and clears the rest; CounterPrefix(0x00B, 2) = 0x00A.
uint32_t CounterPrefix(uint32_t counter, uint8_t n) noexcept;

// The register (0-20) that belongs to the lowest one-bit of a nonzero
// |value|: register r holds counter bit 20 - r. -1 when bits 0-20 are zero.
int RegisterIndex(uint32_t value) noexcept;

// ANSI X9.24-1 A.2 non-reversible key generation, |steps| times over:
// from the 16-byte key L || R (the first |key|), step i makes, with the
// 8-byte crypto register |registers[i]| and the half mask m (|mask|; the
// standard's is HalfKeyMaskRounds()),
//   R' = DES_L(registers[i] XOR R) XOR R,
//   L' = DES_{L XOR m}(registers[i] XOR R XOR m) XOR R XOR m,
// and the next step starts from L' || R'. The last key goes to |out|, which
// may alias |key|; |steps| 0 copies |key|. The keys in between are never
// stored.
void NonReversibleChain(const uint8_t key[16], const uint8_t (*registers)[8], std::size_t steps,
                        const DesKeyMask& mask, uint8_t out[16]) noexcept;

// One non-reversible key generation with the standard mask: |out| = CR1' ||
// CR2 from the 16-byte |key| (KL || KR) and the 8-byte crypto register
// |cr1|. |out| may alias |key|.
void NonReversibleKeyGen(const uint8_t key[16], const uint8_t cr1[8], uint8_t out[16]) noexcept;

// Applies a DukptVariant to a 16-byte transaction key in place: PIN and MAC
// masks of ANSI X9.24-1; the data mask followed by the one-way step (each
// half encrypted with two-key Triple-DES under the masked key). Any other
// value leaves the key as it is.
void ApplyDukptVariant(TdesCipher& cipher, uint8_t variant, uint8_t key[16]) noexcept;

// The host derivation of ANSI X9.24-1 A.2 for |counter|: one
// NonReversibleKeyGen per one-bit, from bit 20 down, starting at |ipek|, with
// CR1 the rightmost 8 bytes of |ksn| carrying only the counter bits processed
// so far. No variant is applied.
void HostTransactionKey(const uint8_t ipek[16], const uint8_t ksn[10], uint32_t counter,
                        uint8_t out[16]) noexcept;

class DukptOriginator {
 public:
  static constexpr int kRegisterCount = 21;
  static constexpr int kKeyLength = 16;

  // Results of the key requests.
  static constexpr int kDone = 1;
  static constexpr int kRefused = 0;     // no usable register for the counter
  static constexpr int kExhausted = -7;  // the counter has run past the range

  // A new originator has every register erased and counter 0.
  DukptOriginator() noexcept;
  ~DukptOriginator();  // wipes registers and KSN register
  DukptOriginator(const DukptOriginator&) = delete;
  DukptOriginator& operator=(const DukptOriginator&) = delete;

  // LoadInitialKey clears the registers, fills all 21 with the future keys of
  // |ipek| for the KSN |ksn| (counter cleared), and sets the counter to 1.
  // Double-length keys only. Returns kDone.
  int LoadInitialKey(const uint8_t ipek[16], const uint8_t ksn[10]) noexcept;

  // NextDataKey is the device's own request: the data key (data variant with
  // the one-way step) of the current counter to |key_out|, the KSN to
  // |ksn_out|, then the counter advances as ANSI X9.24-1 "New Key" does.
  // kExhausted once the counter has left 1..0x1FFFFF.
  int NextDataKey(uint8_t ksn_out[10], uint8_t key_out[16]) noexcept;

  // KeyForCounter reads the register of |counter|'s lowest one-bit, sets the
  // engine's counter to |counter|, applies |variant| and runs "New Key".
  // kRefused (nothing written) when |counter| has no one-bit in range or its
  // register is not valid; kExhausted when the engine's counter has left the
  // range.
  int KeyForCounter(uint32_t counter, uint8_t ksn_out[10], uint8_t key_out[16],
                    uint8_t variant) noexcept;

  uint32_t counter() const noexcept { return counter_; }
  // True when register |index| holds a key whose LRC matches.
  bool RegisterValid(int index) const noexcept;

  // The LRC of a 16-byte key: the XOR of its bytes.
  static uint8_t Lrc(const uint8_t key[16]) noexcept;

 private:
  struct FutureKeyRegister {
    uint8_t key[kKeyLength];
    uint8_t lrc;
  };

  void GenerateFutureKeys(uint32_t shift, int current) noexcept;
  void NewKey(uint32_t shift, int current) noexcept;
  void EraseRegister(int index) noexcept;
  void WriteCounterToKsn() noexcept;

  uint32_t counter_ = 0;
  FutureKeyRegister registers_[kRegisterCount];
  uint8_t ksn_[10];
  TdesCipher cipher_;
};

}  // namespace decryptdll
