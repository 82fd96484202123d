// What the tool needs from the library that no export offers: the bare
// initial keys, the PIN and MAC keys, the ANSI X9.24-3 initial-key
// derivation itself, the counter rules of the key serial numbers and
// PIN-block encipherment. library_internals.cpp is the only file
// of the tool that includes the library's internal headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace decryptdll_tool::internals {

// Upper-case hex of |size| bytes, as the library writes it.
std::string Hex(const uint8_t* bytes, std::size_t size);

// The ANSI X9.24-1 initial key (IPEK) of a BDK and a KSN (first 8 bytes
// read, counter bits cleared).
void TdesInitialKey(const uint8_t bdk[16], const uint8_t* ksn, uint8_t out[16]);

// Which key of a transaction.
enum class KeyUsage {
  kPin,          // Triple-DES PIN variant; AES DUKPT PIN encryption (0x1000)
  kMac,          // Triple-DES MAC variant; AES DUKPT MAC both ways (0x2002)
  kData,         // Triple-DES data variant and one-way step; AES data both ways (0x3002)
  kMacGenerate,  // AES DUKPT MAC generation (0x2000)
  kDataEncrypt,  // AES DUKPT data encryption (0x3000)
};

// The Triple-DES DUKPT working key of a 10-byte KSN; false for counter 0.
bool TdesWorkingKey(const uint8_t bdk[16], const uint8_t ksn[10], KeyUsage usage, uint8_t out[16]);

// How an AES DUKPT initial key is made.
enum class AesInitialKeyMethod {
  kLibrary,   // the library's derivation data (length field 0x0000)
  kStandard,  // ANSI X9.24-3 itself (length field 0x0080)
  kTdes,      // the Triple-DES DUKPT IPEK of the BDK and the first 8 KSN bytes
};

// The AES DUKPT initial key of a 12-byte KSN.
bool AesInitialKey(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                   uint8_t out[16]);
// The AES DUKPT working key of a 12-byte KSN for its own counter.
bool AesWorkingKey(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                   KeyUsage usage, uint8_t out[16]);

// The counter of a KSN and what a device does with it.
struct CounterState {
  uint64_t counter = 0;
  bool usable = false;     // a device uses this counter
  uint64_t next = 0;       // the counter a device uses after it
  bool exhausted = false;  // no counter follows
  uint64_t remaining = 0;  // counters a device can still use after it
  int max_one_bits = 0;
};
// For a 10-byte Triple-DES KSN (|aes| false) or a 12-byte AES KSN.
CounterState CounterOf(const uint8_t* ksn, bool aes);
// Writes |counter| into a 10- or 12-byte KSN.
void WriteCounter(uint8_t* ksn, bool aes, uint64_t counter);

// Whether a PAN passes the Luhn check-digit rule; the PAN without its check
// digit when it passes (the Triple-DES PIN-block convention).
bool LuhnPasses(std::string_view pan);
std::string WithoutCheckDigit(std::string_view pan);

// The Triple-DES DUKPT format 0 PIN field of a block: deciphered under the
// PIN key and stripped of the PAN field of |pan| (used as given). False for
// counter 0.
bool TdesFormat0Field(const uint8_t bdk[16], const uint8_t ksn[10], std::string_view pan,
                      const uint8_t block[8], uint8_t field[8]);
// The format 4 PIN field of an AES DUKPT block (PAN as given).
bool AesFormat4Field(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                     std::string_view pan, const uint8_t block[16], uint8_t field[16]);
// The clear PIN that a PIN field (8 or 16 bytes) holds, as the library reads
// it; false when the field is not a valid ISO 9564-1 field of its format (a
// block deciphered under the wrong key, KSN or PAN).
bool PinOfField(const uint8_t* field, std::size_t length, std::string& pin);

// The ISO 9564-1 format 0 clear PIN block: the PIN field (0, length, PIN, F
// fill) exclusive-ored with the PAN field of |pan| (used as given).
void Format0ClearBlock(std::string_view pin, std::string_view pan, uint8_t out[8]);
// An ISO 9564-1 format 4 block enciphered under the AES DUKPT PIN key: PIN
// field (4, length, PIN, A fill, then |fill| as the random half), enciphered,
// exclusive-ored with the PAN field, enciphered again.
bool EncipherFormat4(AesInitialKeyMethod method, const uint8_t bdk[16], const uint8_t ksn[12],
                     std::string_view pan, std::string_view pin, const uint8_t fill[8],
                     uint8_t out[16]);

// Base64 decoding with the library's decoder; the byte count or -1.
int Base64Decode(const char* text, uint8_t* out, std::size_t capacity);

}  // namespace decryptdll_tool::internals
