// The test hooks of test_seam.h, unset until a test sets them.
#include "frame/test_seam.h"

#include <openssl/crypto.h>

namespace decryptdll::test_seam {
namespace {

// The wipe while an observer is set: the observer sees the area, then it is
// wiped as always.
void ObservedWipe(void* data, std::size_t length) {
  hooks.wipe_observer(data, length, hooks.wipe_context);
  OPENSSL_cleanse(data, length);
}

}  // namespace

constinit Hooks hooks = {&OPENSSL_cleanse, nullptr, nullptr, nullptr, false};

void SetWipeObserver(WipeObserver observer, void* context) noexcept {
  // The plain wipe is back in place before the observer goes, and the
  // observer is in place before the observed wipe is.
  if (observer == nullptr) hooks.wipe = &OPENSSL_cleanse;
  hooks.wipe_context = context;
  hooks.wipe_observer = observer;
  if (observer != nullptr) hooks.wipe = &ObservedWipe;
}

void SetSleepFunction(SleepFunction sleep) noexcept {
  hooks.sleep.store(sleep, std::memory_order_relaxed);
}

void ForcePortableSha256(bool portable) noexcept {
  hooks.portable_sha256.store(portable, std::memory_order_relaxed);
}

}  // namespace decryptdll::test_seam
