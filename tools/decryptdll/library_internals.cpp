// The tool's bridge to the library's internal C++: each function here is a
// call, or a short composition of calls, of the library's own DUKPT, cipher
// and PIN-block steps. No cryptography is written here.
#include "library_internals.h"

#include <array>
#include <cstring>
#include <span>

#include "DecryptDLL.h"
#include "ciphers/ciphers.h"
#include "dukpt/aes_dukpt.h"
#include "dukpt/dukpt.h"
#include "frame/base64.h"
#include "frame/hex_codec.h"
#include "frame/secure_bytes.h"
#include "pinblock/pin_block.h"

namespace decryptdll_tool::internals {

namespace lib = decryptdll;

std::string Hex(const uint8_t* bytes, std::size_t size) {
  std::string text(2 * size, '\0');
  lib::BytesToHex(bytes, text.data(), static_cast<uint32_t>(size));
  return text;
}

void TdesInitialKey(const uint8_t bdk[16], const uint8_t* ksn, uint8_t out[16]) {
  lib::DeriveIpek(ksn, bdk, out, 3);
}

bool TdesWorkingKey(const uint8_t bdk[16], const uint8_t ksn[10], KeyUsage usage, uint8_t out[16]) {
  uint8_t variant = lib::kDukptData;
  if (usage == KeyUsage::kPin) variant = lib::kDukptPin;
  if (usage == KeyUsage::kMac) variant = lib::kDukptMac;
  return lib::DeriveDukptKey(bdk, ksn, variant, out, nullptr);
}

namespace {

lib::AesKeyUsage AesUsage(KeyUsage usage) {
  switch (usage) {
    case KeyUsage::kPin:
      return lib::kUsagePinEncryption;
    case KeyUsage::kMac:
      return lib::kUsageMacBoth;
    case KeyUsage::kData:
      return lib::kUsageDataBoth;
    case KeyUsage::kMacGenerate:
      return lib::kUsageMacGeneration;
    case KeyUsage::kDataEncrypt:
      return lib::kUsageDataEncrypt;
  }
  return lib::kUsagePinEncryption;
}

}  // namespace

bool AesInitialKey(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                   uint8_t out[16]) {
  switch (method) {
    case AesInitialKeyMethod::kLibrary:
      return lib::aes_dukpt::DeriveInitialKey(bdk, lib::kAesKey128, ksn, out);
    case AesInitialKeyMethod::kStandard:
      return lib::aes_dukpt::DeriveStandardInitialKey(bdk, lib::kAesKey128, ksn, out);
    case AesInitialKeyMethod::kTdes:
      return lib::DeriveIpek(ksn, bdk, out, 3);
  }
  return false;
}

bool AesWorkingKey(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                   KeyUsage usage, uint8_t out[16]) {
  lib::Key16 initial;
  return AesInitialKey(method, bdk, ksn, initial.data()) &&
         lib::aes_dukpt::WorkingKeyFromInitialKey(initial.data(), lib::kAesKey128, AesUsage(usage),
                                                  lib::kAesKey128, ksn, lib::AesKsnCounter(ksn),
                                                  out);
}

CounterState CounterOf(const uint8_t* ksn, bool aes) {
  const lib::DukptCounterRule rule = aes ? lib::kAesCounterRule : lib::kTdesCounterRule;
  CounterState state;
  state.counter = aes ? lib::AesKsnCounter(ksn) : lib::KsnCounter(ksn);
  state.usable = lib::IsUsableCounter(rule, state.counter);
  state.next = lib::NextUsableCounter(rule, state.counter);
  state.exhausted = state.next >> rule.width != 0;
  state.remaining = lib::RemainingUsableCounters(rule, state.counter);
  state.max_one_bits = rule.max_one_bits;
  return state;
}

void WriteCounter(uint8_t* ksn, bool aes, uint64_t counter) {
  if (!aes) {
    lib::WriteCounter(ksn, static_cast<uint32_t>(counter));
    return;
  }
  for (int i = 0; i < 4; ++i) ksn[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
}

bool LuhnPasses(std::string_view pan) { return lib::LuhnCheckPasses(pan); }

std::string WithoutCheckDigit(std::string_view pan) {
  return std::string(lib::WithoutCheckDigit(pan));
}

bool TdesFormat0Field(const uint8_t bdk[16], const uint8_t ksn[10], std::string_view pan,
                      const uint8_t block[8], uint8_t field[8]) {
  lib::SecureBytes<8> work;
  std::memcpy(work.data(), block, 8);
  if (PIN_DecryptDLL(1, ksn, bdk, work.data(), 8) != 1) return false;
  lib::XorInto(work.span(), lib::Format0PanField(pan));
  std::memcpy(field, work.data(), 8);
  return true;
}

bool AesFormat4Field(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                     std::string_view pan, const uint8_t block[16], uint8_t field[16]) {
  lib::Key16 key;
  if (!AesWorkingKey(method, bdk, ksn, KeyUsage::kPin, key.data())) return false;
  lib::AesCipher cipher;
  cipher.MakeKey(key.data(), 16);
  const auto decipher = [&](uint8_t* data) {
    cipher.DecryptBlock(data, data);
    return 1;
  };
  lib::SecureBytes<16> work;
  std::memcpy(work.data(), block, 16);
  if (!lib::UndoFormat4(decipher, pan, work)) return false;
  std::memcpy(field, work.data(), 16);
  return true;
}

bool PinOfField(const uint8_t* field, std::size_t length, std::string& pin) {
  lib::ClearPin clear;
  if (!lib::PinFromField(std::span<const uint8_t>(field, length), clear)) return false;
  pin.assign(clear.chars.data(), clear.length);
  return true;
}

namespace {

// The first half of a PIN field: control nibble, length nibble, the PIN
// digits and |fill| nibbles up to 16 nibbles.
void PinFieldHalf(uint8_t control, std::string_view pin, uint8_t fill, uint8_t out[8]) {
  std::array<uint8_t, 16> nibbles;
  nibbles.fill(fill);
  nibbles[0] = control;
  nibbles[1] = static_cast<uint8_t>(pin.size());
  for (std::size_t i = 0; i < pin.size() && i < 14; ++i) {
    nibbles[2 + i] = static_cast<uint8_t>(pin[i] - '0');
  }
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  }
  lib::Cleanse(nibbles.data(), nibbles.size());
}

}  // namespace

void Format0ClearBlock(std::string_view pin, std::string_view pan, uint8_t out[8]) {
  PinFieldHalf(0x0, pin, 0xF, out);
  lib::XorInto(std::span<uint8_t, 8>(out, 8), lib::Format0PanField(pan));
}

bool EncipherFormat4(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                     std::string_view pan, std::string_view pin, const uint8_t fill[8],
                     uint8_t out[16]) {
  lib::Key16 key;
  if (!AesWorkingKey(method, bdk, ksn, KeyUsage::kPin, key.data())) return false;
  lib::SecureBytes<16> block;
  PinFieldHalf(0x4, pin, 0xA, block.data());
  std::memcpy(block.data() + 8, fill, 8);
  // ISO 9564-1 format 4: encipher, exclusive-or the PAN field, encipher.
  lib::AesCipher cipher;
  cipher.MakeKey(key.data(), 16);
  cipher.EncryptBlock(block.data(), block.data());
  lib::XorInto(block.span(), lib::Format4PanField(pan));
  cipher.EncryptBlock(block.data(), block.data());
  std::memcpy(out, block.data(), 16);
  return true;
}

int Base64Decode(const char* text, uint8_t* out, std::size_t capacity) {
  return lib::Base64Decode(out, text, static_cast<int32_t>(capacity));
}

}  // namespace decryptdll_tool::internals
