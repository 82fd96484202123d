// The host side of the device activation and deactivation handshake. The
// device sends its KSN and a challenge encrypted under its DUKPT data key
// masked with the challenge-key mask; the answers go back under the same key
// masked with the answer-key mask.
#include <algorithm>
#include <array>

#include "ciphers/ciphers.h"
#include "device/device.h"
#include "device/device_state.h"
#include "dukpt/dukpt.h"
#include "frame/export_arguments.h"
#include "frame/exports.h"
#include "frame/module_lock.h"
#include "frame/settings.h"
#include "transaction/working_bdk.h"

namespace decryptdll {
namespace {

static_assert(DECRYPTDLL_SETTING_CHALLENGE_KEY_MASK >= 0 &&
                  DECRYPTDLL_SETTING_CHALLENGE_KEY_MASK <= 0xFF,
              "the challenge-key mask is one byte");
static_assert(DECRYPTDLL_SETTING_ANSWER_KEY_MASK >= 0 && DECRYPTDLL_SETTING_ANSWER_KEY_MASK <= 0xFF,
              "the answer-key mask is one byte");

constexpr uint8_t kChallengeKeyMask = static_cast<uint8_t>(DECRYPTDLL_SETTING_CHALLENGE_KEY_MASK);
constexpr uint8_t kAnswerKeyMask = static_cast<uint8_t>(DECRYPTDLL_SETTING_ANSWER_KEY_MASK);

constexpr std::size_t kBdkDigits = 32;
constexpr uint32_t kPause = 100;  // milliseconds before a request is read

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAnswerTag = 0x53;
constexpr uint8_t kActivationAnswer = 0x82;
constexpr uint8_t kDeactivationAnswer = 0x81;

// The activation key of |bdk| and |ksn| (the DUKPT data key of |ksn|) with
// every byte XORed with |mask|. The caller has refused a KSN whose counter is
// 0.
Key16 MaskedActivationKey(const Key16& bdk, const uint8_t ksn[10], uint8_t mask) {
  Key16 key;
  DeriveDukptKey(bdk.data(), ksn, kDukptData, key.data(), nullptr);
  Key16 masked;
  for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = static_cast<uint8_t>(key[i] ^ mask);
  return masked;
}

// One CBC pass with a zero IV over |length| bytes (8 or 16) in place: two-key
// Triple-DES or AES-128.
void CbcCrypt(ActivationCipher cipher_type, bool encrypt, const Key16& key, uint8_t* data,
              std::size_t length) {
  if (cipher_type == ActivationCipher::kTdes) {
    TdesCipher cipher;
    const auto blocks = static_cast<uint16_t>(length / 8);
    if (encrypt) {
      cipher.TdesCbcEncrypt(data, key.data(), kZeroIv, blocks);
    } else {
      cipher.TdesCbcDecrypt(data, key.data(), kZeroIv, blocks);
    }
    return;
  }
  AesCipher cipher;
  cipher.MakeKey(key.data(), 16);
  cipher.SetIv(kZeroIv);
  if (encrypt) {
    cipher.Encrypt(data, data, static_cast<uint32_t>(length), kAesCbc);
  } else {
    cipher.Decrypt(data, data, static_cast<uint32_t>(length), kAesCbc);
  }
}

// Writes 02 53 <kind> <length>, the encrypted bytes, 03 and the LRC.
void WriteAnswer(uint8_t kind, const uint8_t* encrypted, std::size_t length, uint8_t* out) {
  out[0] = kStx;
  out[1] = kAnswerTag;
  out[2] = kind;
  out[3] = static_cast<uint8_t>(length);
  std::copy_n(encrypted, length, out + 4);
  out[4 + length] = kEtx;
  out[5 + length] = LongitudinalCheck(out, 5 + length);
}

// The shared first steps of the answers: refuse what has no defined key,
// decode the BDK text into the working BDK and derive the answer key.
bool PrepareAnswerKey(const ModuleLock& lock, const char* bdk_text, Key16& answer_key) {
  const ActivationState& state = Activation(lock);
  if (!TextHasAtLeast(bdk_text, kBdkDigits) || KsnCounter(state.ksn.data()) == 0) return false;
  // All 32 digits are there, so every byte of the working BDK is replaced.
  const Key16 bdk = DecodeWorkingBdkText(lock, bdk_text);
  answer_key = MaskedActivationKey(bdk, state.ksn.data(), kAnswerKeyMask);
  return true;
}

// Keeps the KSN and the decrypted challenge of |request|, makes |bdk_text|
// the module's BDK text and WorkingBdk, and answers whether the challenge
// carries the low 16 bits of the transaction counter. The caller has refused
// what has no defined key.
bool KeepChallenge(const ModuleLock& lock, const uint8_t request[26], const char* bdk_text,
                   ActivationCipher cipher) {
  ActivationState& state = Activation(lock);
  std::copy_n(request, state.ksn.size(), state.ksn.begin());
  state.block.Wipe();
  std::copy_n(request + state.ksn.size(), state.block.size(), state.block.begin());

  const CallBdkText call_text(lock, LeadingText(bdk_text, kBdkDigits));
  Key16 bdk;
  BdkTextToBytes(lock, static_cast<int>(kBdkDigits), bdk.data());
  ReplaceWorkingBdk(lock, bdk);

  const Key16 challenge_key = MaskedActivationKey(bdk, state.ksn.data(), kChallengeKeyMask);
  CbcCrypt(cipher, false, challenge_key, state.block.data(), state.block.size());
  return state.block[6] == state.ksn[8] && state.block[7] == state.ksn[9];
}

}  // namespace

uint8_t RefuseActivationCipherType() {
  ShowMessage("ENCRYPTED TYPE ERROR !");
  return kActivationBadCipherType;
}

uint8_t ActivationAuthenticate(const uint8_t request[26], const char* bdk_text,
                               ActivationCipher cipher) {
  // No key is defined for a short BDK text or for counter 0.
  if (!TextHasAtLeast(bdk_text, kBdkDigits) || KsnCounter(request) == 0) {
    return kActivationRefused;
  }
  SleepMilliseconds(kPause);

  bool matches = false;
  {
    const ModuleLock lock;
    matches = KeepChallenge(lock, request, bdk_text, cipher);
  }
  // The operator sees a mismatch after the module lock is released.
  if (!matches) {
    ShowMessage("KSN does not match!");
    return kActivationKsnMismatch;
  }
  return kActivationAccepted;
}

bool BuildActivationAnswer(const char* bdk_text, ActivationCipher cipher, uint8_t answer[22]) {
  const ModuleLock lock;
  Key16 answer_key;
  if (!PrepareAnswerKey(lock, bdk_text, answer_key)) return false;

  // Challenge bytes 0-5, two zero bytes, eight bytes AA.
  const ActivationState& state = Activation(lock);
  SecureBytes<16> plain;
  std::copy_n(state.block.begin(), 6, plain.begin());
  std::fill(plain.begin() + 8, plain.end(), 0xAA);
  CbcCrypt(cipher, true, answer_key, plain.data(), plain.size());
  WriteAnswer(kActivationAnswer, plain.data(), plain.size(), answer);
  return true;
}

bool BuildDeactivationAnswer(const char* bdk_text, ActivationCipher cipher, uint8_t tdes_answer[14],
                             uint8_t aes_answer[22]) {
  const ModuleLock lock;
  Key16 answer_key;
  if (!PrepareAnswerKey(lock, bdk_text, answer_key)) return false;

  // Challenge bytes 8-14 and 01; AES pads the block with eight zero bytes.
  const ActivationState& state = Activation(lock);
  SecureBytes<16> plain;
  std::copy_n(state.block.begin() + 8, 7, plain.begin());
  plain[7] = 0x01;
  if (cipher == ActivationCipher::kTdes) {
    CbcCrypt(cipher, true, answer_key, plain.data(), 8);
    WriteAnswer(kDeactivationAnswer, plain.data(), 8, tdes_answer);
  } else {
    CbcCrypt(cipher, true, answer_key, plain.data(), plain.size());
    WriteAnswer(kDeactivationAnswer, plain.data(), plain.size(), aes_answer);
  }
  return true;
}

}  // namespace decryptdll
