#include "frame/module_lock.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace decryptdll {
namespace {

// Constructed on first use, so a call made while other modules are still
// being loaded finds it ready.
std::mutex& ModuleMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

// Filled while the program's static objects are constructed (one thread),
// read only afterwards. Constant-initialized, so it is ready before any
// registration runs.
constinit std::array<ModuleStateReset::Function, 4> g_resets{};
constinit std::size_t g_reset_count = 0;

}  // namespace

ModuleLock::ModuleLock() { ModuleMutex().lock(); }

ModuleLock::~ModuleLock() { ModuleMutex().unlock(); }

ModuleStateReset::ModuleStateReset(Function reset) noexcept {
  // More areas than slots is a build mistake, found by the first test run.
  if (g_reset_count == g_resets.size()) std::abort();
  g_resets[g_reset_count++] = reset;
}

void ResetModuleStateForTests() {
  const ModuleLock lock;
  for (std::size_t i = 0; i < g_reset_count; ++i) g_resets[i](lock);
}

}  // namespace decryptdll
