// host_demo: the calls a payment host makes against libDecryptDLL.so in one
// session, with the ANSI X9.24-1 test BDK and KSN:
//   1. build the packets that load a DUKPT initial key into a PIN pad,
//   2. receive card data enciphered under the pad's data key and decipher it,
//   3. decipher the PIN block of the transaction into the clear PIN,
//   4. compute the MAC of the transaction message,
//   5. pack the card-range white list sent to the reader.
// Operator messages are printed by the handler the demo installs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "DecryptDLL.h"

namespace {

constexpr char kBdkText[] = "0123456789ABCDEFFEDCBA9876543210";
constexpr char kInitialKsnText[] = "FFFF9876543210E0";
constexpr char kTransactionKsnText[] = "FFFF9876543210E00001";
constexpr uint8_t kTransactionKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54,
                                         0x32, 0x10, 0xE0, 0x00, 0x01};

int DECRYPTDLL_CALL PrintMessage(void*, const char* text, const char* caption, unsigned int) {
  std::printf("  [message \"%s\"] %s\n", caption, text);
  return 1;  // OK
}

void PrintHex(const char* label, const uint8_t* data, std::size_t length) {
  std::printf("  %-18s", label);
  for (std::size_t i = 0; i < length; ++i) std::printf("%02X", data[i]);
  std::printf("\n");
}

bool Check(const char* call, int result, int expected) {
  std::printf("%s -> %d\n", call, result);
  if (result != expected) {
    std::fprintf(stderr, "host_demo: %s answered %d, expected %d\n", call, result, expected);
    return false;
  }
  return true;
}

bool LoadInitialKey() {
  uint8_t status[15], ksn_packet[35], key_packet[59];
  if (!Check("LoadDukptKey",
             LoadDukptKey(kInitialKsnText, kBdkText, status, ksn_packet, key_packet), 1)) {
    return false;
  }
  PrintHex("status packet", status, sizeof status);
  PrintHex("KSN packet", ksn_packet, sizeof ksn_packet);
  // The key packet carries the initial key for the pad: it goes to the
  // device, never to a log.
  std::printf("  %-18s%zu bytes (not shown)\n", "key packet", sizeof key_packet);
  return true;
}

bool ReceiveCardData() {
  const char track[] = ";4012345678909=25121010000000000000?";
  const int32_t length = static_cast<int32_t>(std::strlen(track));
  uint8_t data[64] = {};
  std::memcpy(data, track, static_cast<std::size_t>(length));
  const uint8_t iv[8] = {};

  // What the pad sends: the track enciphered under its current data key.
  if (!Check("EncryptDLL (pad side)", EncryptDLL(1, kBdkText, kTransactionKsn, length, data, iv),
             1)) {
    return false;
  }
  const std::size_t enciphered = (static_cast<std::size_t>(length) + 7) / 8 * 8;
  PrintHex("enciphered track", data, enciphered);

  if (!Check("DecryptDLL", DecryptDLL(1, kBdkText, kTransactionKsn, length, data, iv), 1)) {
    return false;
  }
  std::printf("  %-18s%.*s\n", "clear track", static_cast<int>(length),
              reinterpret_cast<const char*>(data));
  return std::memcmp(data, track, static_cast<std::size_t>(length)) == 0;
}

bool DecipherPin() {
  // The ISO 9564-1 format 0 block of PIN 1234 and PAN 4012345678909 as the
  // pad enciphered it under the PIN key of counter 1.
  const char pin_block[] = "1B9C1845EB993A7A";
  const char pan[] = "4012345678909";
  char pin[17] = {};
  uint32_t pin_length = 0;
  if (!Check("Format4_PIN_Block_Decipherment",
             Format4_PIN_Block_Decipherment(kTransactionKsnText, 20, kBdkText, 32, pan, 13,
                                            pin_block, 16, pin, &pin_length),
             1)) {
    return false;
  }
  std::printf("  %-18s%s (%u digits)\n", "clear PIN", pin, pin_length);
  return std::string(pin) == "1234";
}

bool ComputeMac() {
  const char message[] = "0200 3238000000C00000 000000001000 1231095959";
  uint8_t mac[32];
  uint32_t mac_length = 0;
  if (!Check("MacDataAlgrithm",
             MacDataAlgrithm(kTransactionKsnText, 20, kBdkText, 32, message,
                             static_cast<int32_t>(std::strlen(message)), mac, &mac_length),
             1)) {
    return false;
  }
  PrintHex("HMAC-SHA-256", mac, mac_length);
  return mac_length == 32;
}

bool PackWhiteList() {
  const char white_list[] = "454757454757 401234401299";
  uint8_t der[1024];
  uint32_t der_length = 0;
  if (!Check("PackWhiteListASN_1",
             PackWhiteListASN_1(white_list, static_cast<int32_t>(std::strlen(white_list)), der,
                                &der_length),
             1)) {
    return false;
  }
  PrintHex("white list DER", der, der_length);
  return der_length > 0;
}

}  // namespace

int main() {
  DecryptDLL_SetMessageHandler(PrintMessage, nullptr);
  const bool ok =
      LoadInitialKey() && ReceiveCardData() && DecipherPin() && ComputeMac() && PackWhiteList();
  std::printf(ok ? "host session complete\n" : "host session failed\n");
  return ok ? 0 : 1;
}
