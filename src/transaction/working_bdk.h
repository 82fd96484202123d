// WorkingBdk: the module-wide 16-byte working BDK, zero at load.
#pragma once

#include <cstdint>

#include "frame/module_lock.h"
#include "frame/secure_bytes.h"

namespace decryptdll {

// WorkingBdk is the BDK that DecryptDLL and EncryptDLL decode their BDK text
// into. It is kept from call to call because a text shorter than 32 digits
// replaces only its leading bytes: the rest is what the previous call left,
// and that call may also have been an activation call or an initial-key load,
// which replace it with the BDK they decoded. Zero at load (and after
// ResetModuleStateForTests), wiped at unload. Reached only with the module
// lock held.
const Key16& WorkingBdk(const ModuleLock& lock) noexcept;

// DecodeWorkingBdkText decodes |text| pairwise with the lenient pair decoder
// into the working BDK, stopping at the first pair that holds a NUL, and
// answers a copy of the result for the caller to derive from. Digits beyond
// the 32nd are not read.
Key16 DecodeWorkingBdkText(const ModuleLock& lock, const char* text) noexcept;

// ReplaceWorkingBdk makes |bdk| the working BDK.
void ReplaceWorkingBdk(const ModuleLock& lock, const Key16& bdk) noexcept;

}  // namespace decryptdll
