// The KSN checks and advance of both DUKPT kinds, told apart by the KSN's
// length: Triple-DES DUKPT (ANSI X9.24-1, 10 bytes, a 21-bit counter with at
// most ten one-bits) and AES DUKPT (ANSI X9.24-3, 12 bytes, a 32-bit counter
// with at most sixteen).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dukpt/dukpt.h"
#include "dukpt/dukpt_request.h"
#include "frame/bytes.h"

namespace decryptdll {

namespace {

constexpr std::size_t kTdesKsnBytes = 10;
constexpr std::size_t kAesKsnBytes = 12;

// The counter rule of a KSN of |length| bytes; false for another length.
bool RuleOf(std::size_t length, DukptCounterRule& rule) noexcept {
  if (length == kTdesKsnBytes) {
    rule = kTdesCounterRule;
    return true;
  }
  if (length == kAesKsnBytes) {
    rule = kAesCounterRule;
    return true;
  }
  return false;
}

// The counter of a KSN whose length RuleOf took.
uint64_t CounterOf(std::span<const uint8_t> ksn) noexcept {
  return ksn.size() == kTdesKsnBytes ? KsnCounter(ksn.data()) : AesKsnCounter(ksn.data());
}

// Writes |counter| (in its kind's range) into a KSN whose length RuleOf
// took, keeping the initial key ID.
void PutCounter(std::span<uint8_t> ksn, uint64_t counter) noexcept {
  if (ksn.size() == kTdesKsnBytes) {
    WriteCounter(ksn.data(), static_cast<uint32_t>(counter));
    return;
  }
  StoreBigEndian32(ksn.data() + 8, static_cast<uint32_t>(counter));
}

}  // namespace

DukptStatus CheckDukptKsn(std::span<const uint8_t> ksn) noexcept {
  DukptCounterRule rule;
  if (!RuleOf(ksn.size(), rule)) return DukptStatus::kBadLength;
  return IsUsableCounter(rule, CounterOf(ksn)) ? DukptStatus::kOk : DukptStatus::kKsnNotUsable;
}

DukptStatus NextDukptKsn(std::span<const uint8_t> ksn, std::span<uint8_t> next) noexcept {
  DukptCounterRule rule;
  if (!RuleOf(ksn.size(), rule) || next.size() != ksn.size()) return DukptStatus::kBadLength;
  const uint64_t counter = NextUsableCounter(rule, CounterOf(ksn));
  if (counter >> rule.width != 0) return DukptStatus::kKsnNotUsable;
  // Made in a copy, so that |next| may overlap |ksn|.
  uint8_t made[kAesKsnBytes];
  std::memcpy(made, ksn.data(), ksn.size());
  PutCounter(std::span<uint8_t>(made, ksn.size()), counter);
  std::memcpy(next.data(), made, ksn.size());
  return DukptStatus::kOk;
}

DukptStatus RemainingDukptCounters(std::span<const uint8_t> ksn, uint64_t& remaining) noexcept {
  DukptCounterRule rule;
  if (!RuleOf(ksn.size(), rule)) return DukptStatus::kBadLength;
  remaining = RemainingUsableCounters(rule, CounterOf(ksn));
  return DukptStatus::kOk;
}

}  // namespace decryptdll
