#include "frame/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace decryptdll {
namespace {

struct MessageRoute {
  DecryptDLL_MessageHandler handler = nullptr;
  void* context = nullptr;
};

MessageRoute& Route() {
  static MessageRoute route;
  return route;
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
  const MessageRoute& route = Route();
  if (route.handler != nullptr) return route.handler(route.context, text, caption, type);
#if defined(_WIN32)
  return MessageBoxA(nullptr, text, caption, type);
#else
  return kButtonOk;
#endif
}

void SetMessageHandler(DecryptDLL_MessageHandler handler, void* context) noexcept {
  Route() = MessageRoute{handler, handler != nullptr ? context : nullptr};
}

void SleepMilliseconds(unsigned milliseconds) {
#if defined(_WIN32)
  Sleep(milliseconds);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

}  // namespace decryptdll
