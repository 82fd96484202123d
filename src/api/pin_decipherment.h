// ISO 9564-1 PIN-block decipherment of the decryptdll_ interface, checked
// and built once: the argument checks, the key's fit and the job of
// decryptdll_pin_block_decipher, shared with the DUKPT PIN batch so that each
// of its blocks gets exactly what the single call gives. Also the statuses
// and text arguments every PIN function shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "api/api.h"
#include "pinblock/iso9564.h"
#include "pinblock/pin_block_batch.h"

namespace decryptdll::api {

Status StatusOf(PinBlockStatus status) noexcept;

// The format a selector names; false for a value outside the list.
bool FormatOf(int value, PinBlockFormat& format) noexcept;

// A text of the C interface as a view (an empty one for length 0, where the
// pointer may be null).
std::string_view Digits(const char* text, std::size_t length) noexcept;

// The pointer check every PIN function shares: a text or buffer with a
// non-zero length must be there.
bool Present(const void* pointer, std::size_t length) noexcept;

// The arguments of one decipherment, as the C interface passes them.
struct PinDecipherCall {
  int format = 0;
  const char* pan = nullptr;
  std::size_t pan_len = 0;
  const uint8_t* block = nullptr;
  std::size_t block_len = 0;
  char* pin = nullptr;
  std::size_t* pin_len = nullptr;
};

// CheckPinDecipherCall makes the checks that do not read the key
// (kBadArgument for a format outside the list, a missing PAN, block or
// |pin_len|) and reads the format.
Status CheckPinDecipherCall(const PinDecipherCall& call, PinBlockFormat& format) noexcept;

// PinDecipherJobOf builds the job of |call| (checked, of |format|) under
// |key|: kKeyUsage for a key that does not fit PIN decipherment, kUnsupported
// for one that is neither Triple-DES nor AES. The job points into |key| and
// the call's buffers.
Status PinDecipherJobOf(const Key& key, PinBlockFormat format, const PinDecipherCall& call,
                        PinBlockJob& job) noexcept;
// The same for a key whose algorithm and usage are |key|'s and whose bytes
// are |bytes| (a derived key before any handle holds it); the job points
// into |bytes|.
Status PinDecipherJobOf(const Key& key, std::span<const uint8_t> bytes, PinBlockFormat format,
                        const PinDecipherCall& call, PinBlockJob& job) noexcept;

// WriteClearPin writes the digits of |clear| and a NUL to the call's |pin|
// under the output-buffer rule.
Status WriteClearPin(const ClearPin& clear, const PinDecipherCall& call) noexcept;

}  // namespace decryptdll::api
