// The wipe observer of secure_bytes.h: a test hook, unset in production.
#include "frame/secure_bytes.h"

namespace decryptdll {

namespace wipe_detail {
WipeObserver observer = nullptr;
void* context = nullptr;
}  // namespace wipe_detail

void SetWipeObserver(WipeObserver observer, void* context) noexcept {
  wipe_detail::context = context;
  wipe_detail::observer = observer;
}

}  // namespace decryptdll
