#include "frame/module_lock.h"

#include <mutex>

namespace decryptdll {
namespace {

// Constructed on first use, so a call made while other modules are still
// being loaded finds it ready.
std::mutex& ModuleMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ModuleLock::ModuleLock() { ModuleMutex().lock(); }

ModuleLock::~ModuleLock() { ModuleMutex().unlock(); }

}  // namespace decryptdll
