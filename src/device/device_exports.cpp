// The exports of the key-injection and activation families.
#include "DecryptDLL.h"
#include "device/device.h"
#include "frame/export_arguments.h"
#include "frame/export_guard.h"

using decryptdll::ActivationCipher;
using decryptdll::CheckedExport;
using decryptdll::InjectMode;
using decryptdll::KeyLoadKind;
using decryptdll::Present;
using decryptdll::PresentWhen;

namespace {

// inject's mode selector: 1 a given key, 2 a given double-length key, every
// other value the derived IPEK.
constexpr int32_t kInjectGivenKey = 1;
constexpr int32_t kInjectGivenDoubleKey = 2;

constexpr InjectMode InjectModeOf(int32_t mode) noexcept {
  if (mode == kInjectGivenKey) return InjectMode::kGivenKey;
  if (mode == kInjectGivenDoubleKey) return InjectMode::kGivenDoubleKey;
  return InjectMode::kDerivedIpek;
}

// The activation exports' cipher-type selectors: 1 Triple-DES, 2 AES. ActAuth
// refuses any other; the answers take every other value as AES.
constexpr int32_t kActivationTdes = 1;
constexpr int32_t kActivationAes = 2;

constexpr ActivationCipher AnswerCipherOf(int32_t cipher_type) noexcept {
  return cipher_type == kActivationTdes ? ActivationCipher::kTdes : ActivationCipher::kAes;
}

uint8_t FirstStep(const uint8_t transport_key[16], uint8_t* out_packet, int32_t* out_length) {
  return CheckedExport<uint8_t>(0, Present(transport_key, out_packet, out_length), [&] {
    *out_length = static_cast<int32_t>(decryptdll::FirstStepCommand(transport_key, out_packet));
    return 1;
  });
}

uint8_t SecondStep(KeyLoadKind kind, const uint8_t transport_key[16], int32_t is_single,
                   int32_t key_slot, const uint8_t* ksn, const uint8_t* key,
                   const uint8_t reply[30], uint8_t* out_packet, int32_t* out_length) {
  const bool with_ksn = kind == KeyLoadKind::kDukpt || kind == KeyLoadKind::kAdminDukpt;
  const bool valid =
      Present(transport_key, key, reply, out_packet, out_length) && PresentWhen(with_ksn, ksn);
  return CheckedExport<uint8_t>(0, valid, [&] {
    *out_length = static_cast<int32_t>(decryptdll::SecondStepCommand(
        kind, transport_key, is_single != 0, key_slot, ksn, key, reply, out_packet));
    return 1;
  });
}

uint8_t ThirdStep(KeyLoadKind kind, const uint8_t key_reply[22], const uint8_t check_reply[14]) {
  return CheckedExport<uint8_t>(0, Present(key_reply, check_reply), [&] {
    return decryptdll::ThirdStepCheck(kind, key_reply, check_reply) ? 1 : 0;
  });
}

}  // namespace

extern "C" {

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptKey(const char* ksn_text, const char* bdk_text,
                                                       uint8_t status_packet[15],
                                                       uint8_t ksn_packet[35],
                                                       uint8_t key_packet[59]) {
  // Null texts are refused as short ones.
  return CheckedExport<uint8_t>(0, Present(status_packet, ksn_packet, key_packet), [&] {
    return decryptdll::LoadDukptInitialKey(ksn_text, bdk_text, status_packet, ksn_packet,
                                           key_packet)
               ? 1
               : 0;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterKeyVask(int32_t prefix_number,
                                                            const char* key_text,
                                                            uint8_t status_packet[15],
                                                            uint8_t key_packet[59]) {
  return CheckedExport<uint8_t>(0, Present(key_text, status_packet, key_packet), [&] {
    return decryptdll::LoadMasterKey(prefix_number, key_text, status_packet, key_packet) ? 1 : 0;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL inject(int32_t mode, int32_t is_single,
                                                 uint32_t /*reserved*/, const uint8_t* key_in,
                                                 uint8_t ksn[10], uint8_t key_out[16],
                                                 uint8_t ksn_out[10]) {
  // The KSN is read and written only by the deriving modes.
  const InjectMode inject_mode = InjectModeOf(mode);
  const bool derives = inject_mode == InjectMode::kDerivedIpek;
  const bool valid =
      Present(key_in, key_out) && PresentWhen(derives, ksn) && PresentWhen(derives, ksn_out);
  return CheckedExport<uint8_t>(0, valid, [&] {
    decryptdll::InjectKey(inject_mode, is_single != 0, key_in, ksn, key_out, ksn_out);
    return 1;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD1(const uint8_t transport_key[16],
                                                        uint8_t* out_packet, int32_t* out_length) {
  return FirstStep(transport_key, out_packet, out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD2(const uint8_t transport_key[16],
                                                        int32_t is_single, const uint8_t ksn[8],
                                                        const uint8_t* key, const uint8_t reply[30],
                                                        uint8_t* out_packet, int32_t* out_length) {
  return SecondStep(KeyLoadKind::kDukpt, transport_key, is_single, 0, ksn, key, reply, out_packet,
                    out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadDukptCMD3(const uint8_t key_reply[22],
                                                        const uint8_t check_reply[14]) {
  return ThirdStep(KeyLoadKind::kDukpt, key_reply, check_reply);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD1(const uint8_t transport_key[16],
                                                         uint8_t* out_packet, int32_t* out_length) {
  return FirstStep(transport_key, out_packet, out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD2(const uint8_t transport_key[16],
                                                         int32_t is_single, int32_t key_slot,
                                                         const uint8_t* key,
                                                         const uint8_t reply[30],
                                                         uint8_t* out_packet, int32_t* out_length) {
  return SecondStep(KeyLoadKind::kMaster, transport_key, is_single, key_slot, nullptr, key, reply,
                    out_packet, out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadMasterCMD3(const uint8_t key_reply[22],
                                                         const uint8_t check_reply[14]) {
  return ThirdStep(KeyLoadKind::kMaster, key_reply, check_reply);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD1(const uint8_t transport_key[16],
                                                      uint8_t* out_packet, int32_t* out_length) {
  return FirstStep(transport_key, out_packet, out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD2(const uint8_t transport_key[16],
                                                      const uint8_t key[16],
                                                      const uint8_t reply[30], uint8_t* out_packet,
                                                      int32_t* out_length) {
  return SecondStep(KeyLoadKind::kBdk, transport_key, 0, 0, nullptr, key, reply, out_packet,
                    out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadBDKCMD3(const uint8_t key_reply[22],
                                                      const uint8_t check_reply[14]) {
  return ThirdStep(KeyLoadKind::kBdk, key_reply, check_reply);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadAdminDukptCMD1(const uint8_t transport_key[16],
                                                             uint8_t* out_packet,
                                                             int32_t* out_length) {
  return FirstStep(transport_key, out_packet, out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL
LoadAdminDukptCMD2(const uint8_t transport_key[16], const uint8_t ksn[8], const uint8_t key[16],
                   const uint8_t reply[30], uint8_t* out_packet, int32_t* out_length) {
  return SecondStep(KeyLoadKind::kAdminDukpt, transport_key, 0, 0, ksn, key, reply, out_packet,
                    out_length);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL LoadAdminDukptCMD3(const uint8_t key_reply[22],
                                                             const uint8_t check_reply[14]) {
  return ThirdStep(KeyLoadKind::kAdminDukpt, key_reply, check_reply);
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL StopMastorKey(const uint8_t transport_key[16],
                                                        uint8_t* out_packet, int32_t* out_length) {
  return CheckedExport<uint8_t>(0, Present(transport_key, out_packet, out_length), [&] {
    *out_length = static_cast<int32_t>(decryptdll::StopCommand(transport_key, out_packet));
    return 1;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL ActAuth(const uint8_t request[26], const char* bdk_text,
                                                  int32_t cipher_type) {
  // A null BDK text is refused as a short one, after the cipher-type check.
  return CheckedExport<uint8_t>(0, Present(request), [&] {
    if (cipher_type != kActivationTdes && cipher_type != kActivationAes) {
      return decryptdll::RefuseActivationCipherType();
    }
    return decryptdll::ActivationAuthenticate(request, bdk_text, AnswerCipherOf(cipher_type));
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL ActRply(const char* bdk_text, int32_t cipher_type,
                                                  uint8_t answer[22]) {
  return CheckedExport<uint8_t>(0, Present(answer), [&] {
    return decryptdll::BuildActivationAnswer(bdk_text, AnswerCipherOf(cipher_type), answer) ? 1 : 0;
  });
}

DECRYPTDLL_EXPORT uint8_t DECRYPTDLL_CALL DEACTRPLY(const char* bdk_text, int32_t cipher_type,
                                                    uint8_t tdes_answer[14],
                                                    uint8_t aes_answer[22]) {
  // Only the answer buffer of the cipher type is written.
  const ActivationCipher cipher = AnswerCipherOf(cipher_type);
  const bool tdes = cipher == ActivationCipher::kTdes;
  const bool valid = PresentWhen(tdes, tdes_answer) && PresentWhen(!tdes, aes_answer);
  return CheckedExport<uint8_t>(0, valid, [&] {
    return decryptdll::BuildDeactivationAnswer(bdk_text, cipher, tdes_answer, aes_answer) ? 1 : 0;
  });
}

}  // extern "C"
