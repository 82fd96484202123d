#include "frame/platform.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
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

namespace {

SleepFunction& SleepReplacement() {
  static SleepFunction replacement = nullptr;
  return replacement;
}

}  // namespace

void SleepMilliseconds(unsigned milliseconds) {
  if (SleepFunction replacement = SleepReplacement(); replacement != nullptr) {
    replacement(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepFunction(SleepFunction sleep) noexcept { SleepReplacement() = sleep; }

}  // namespace decryptdll
