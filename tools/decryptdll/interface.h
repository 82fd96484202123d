// The tool as a host of the decryptdll_ interface (include/decryptdll/): key
// handles destroyed with their scope, statuses turned into refusals, and the
// keys that the DUKPT and static-key arguments describe. Static keys, AES
// BDKs of 192 and 256 bits, every AES DUKPT usage and working-key type, PIN
// blocks of formats 0 to 4, translation, MACs, check values and key blocks go
// through it.
#pragma once

#include <initializer_list>
#include <string>

#include "arguments.h"
#include "command.h"
#include "decryptdll/decryptdll.h"

namespace decryptdll_tool {

// A decryptdll_key_t that is destroyed, and so wiped, with its scope.
class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(KeyHandle&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  KeyHandle& operator=(KeyHandle&& other) noexcept;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() { decryptdll_key_destroy(key_); }

  decryptdll_key_t get() const noexcept { return key_; }
  // Where a function of the interface writes a new handle (any held one is
  // destroyed first).
  decryptdll_key_t* out() noexcept;

 private:
  decryptdll_key_t key_ = nullptr;
};

// Throws a Refusal naming |function| unless |status| is DECRYPTDLL_OK; the
// reason is the status's text, then |detail| when there is one.
void Require(int status, const char* function, const std::string& detail = "");

// A handle of |algorithm| and |usage| holding |bytes|.
KeyHandle MakeKey(int algorithm, int usage, const Bytes& bytes);
// The bytes a handle holds (a working key the tool prints).
Bytes KeyBytes(const KeyHandle& key);

// The BDK of a command that takes every DUKPT BDK: 32 hex digits (Triple-DES
// or AES-128), 48 (AES-192) or 64 (AES-256).
Bytes WideBdkArgument(const Request& request);

// Refuses an AES BDK (48 or 64 hex digits) where Triple-DES DUKPT takes
// the 32-digit one.
void RequireTdesBdk(const Request& request, const Bytes& bdk);

// --working-key tdes2|tdes3|aes128|aes192|aes256 as a DECRYPTDLL_WORKING_KEY_
// value, or |fallback| when not given.
int WorkingKeyArgument(const Request& request, int fallback);
inline bool IsTdesWorkingKey(int type) {
  return type == DECRYPTDLL_WORKING_KEY_TDES2 || type == DECRYPTDLL_WORKING_KEY_TDES3;
}

// The Triple-DES DUKPT key of |variant| (DECRYPTDLL_TDES_DUKPT_) for the
// 10-byte |ksn|, from --bdk or, where the command offers them, --ipek or
// --bdk-block. The AES DUKPT options are refused.
KeyHandle TdesDukptKey(const Request& request, const Bytes& ksn, int variant);

// The AES DUKPT working key of |usage| (DECRYPTDLL_AES_DUKPT_) and
// |working_type| for the 12-byte |ksn|: from --bdk (or --bdk-block), its
// initial key made as --initial-key and --derivation say, or from --ipek.
KeyHandle AesDukptKey(const Request& request, const Bytes& ksn, int usage, int working_type);

// The AES DUKPT initial key of |bdk| for the 12-byte |ksn|, made as
// --derivation says (--initial-key tdes needs a 32-digit BDK and the
// library's own path).
Bytes AesDukptInitialKey(const Request& request, const Bytes& bdk, const Bytes& ksn);

// ANSI X9.143 key blocks (key_blocks.cpp and the commands that take one in
// place of a bare key).

// A KBPK handle of |name|, of the algorithm a key block of |version| takes:
// Triple-DES (32 or 48 hex digits) for versions A, B and C, AES (32, 48 or
// 64) for D; for another version its length decides, and the library
// refuses the version.
KeyHandle KbpkArgument(const Request& request, const std::string& name, char version);

// The key of the key block |name| unwrapped under --kbpk into a handle; a
// refused block names its field (the status's text and the header
// characters at fault).
KeyHandle KeyBlockArgument(const Request& request, const std::string& name);

// Refuses --kbpk given without any of the key-block options |blocks|.
void RequireKbpkUse(const Request& request, std::initializer_list<const char*> blocks);

// What is wrong, in the header |text| (a key block or a header to wrap),
// with the field a DECRYPTDLL_ERROR_KEYBLOCK_ |status| names: "key usage
// 'P9' (characters 6-7)"; empty for other statuses.
std::string KeyBlockDetail(int status, const std::string& text);

// For an operation that refused the key of the key block |name| (|status|
// KEY_USAGE or UNSUPPORTED): the block's key usage, algorithm and mode of
// use, and what |operation| takes.
std::string KeyBlockUsageDetail(const Request& request, const std::string& name, int status,
                                const std::string& operation);

// The initial key of the BDK in --bdk-block for a KSN of 16 or 20 hex
// digits (Triple-DES) or 24 (AES, made as --initial-key and --derivation
// say).
Bytes InitialKeyOfBdkBlock(const Request& request, const Bytes& ksn);

// The commands' work through the interface (pin_blocks.cpp, macs.cpp).

// Why a PIN block of |format| did not decipher, and what to check: the
// static key |key_name| and the format, or the BDK and KSN of a DUKPT key
// (and for a 24-digit KSN the other --derivation), the PAN of a PAN-bound
// format and, for the commands that take --pan-check-digit (|check_digit|),
// whether it ends in a check digit.
std::string PinBlockNotDeciphered(const Request& request, int format, const std::string& key_name,
                                  bool check_digit);

// pin with --key, --format or --working-key, or an AES BDK of 48 or 64 digits.
Result InterfacePin(const Request& request);
// pin-block with --key, a format other than the KSN's default, --working-key
// or an AES BDK of 48 or 64 digits.
Result InterfacePinBlock(const Request& request);
Result PinTranslate(const Request& request);
// mac with --key (and --algorithm, --verify and the rest).
Result InterfaceMac(const Request& request);

}  // namespace decryptdll_tool
