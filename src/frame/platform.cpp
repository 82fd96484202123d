#include "frame/platform.h"

#include <mutex>

#include "frame/test_seam.h"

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

// The route is read and replaced under its own lock, so that a handler
// installed from one thread while another shows a message is seen whole;
// the handler itself runs outside it.
std::mutex& RouteMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

MessageRoute& Route() noexcept {
  static MessageRoute route;
  return route;
}

MessageRoute CurrentRoute() {
  const std::lock_guard<std::mutex> hold(RouteMutex());
  return Route();
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
  const MessageRoute route = CurrentRoute();
  if (route.handler != nullptr) return route.handler(route.context, text, caption, type);
#if defined(_WIN32)
  return MessageBoxA(nullptr, text, caption, type);
#else
  return kButtonOk;
#endif
}

void SetMessageHandler(DecryptDLL_MessageHandler handler, void* context) {
  const std::lock_guard<std::mutex> hold(RouteMutex());
  Route() = MessageRoute{handler, handler != nullptr ? context : nullptr};
}

void SleepMilliseconds(unsigned milliseconds) {
  const test_seam::SleepFunction replacement =
      test_seam::hooks.sleep.load(std::memory_order_relaxed);
  if (replacement != nullptr) {
    replacement(milliseconds);
    return;
  }
#if defined(_WIN32)
  Sleep(milliseconds);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

}  // namespace decryptdll
