// The library's test hooks, all of them: the only ways in which a test, a
// fuzzer or a benchmark changes what the library's code does. Production code
// never sets one. Each hook is a member of Hooks; the Set functions below
// change them, and tests restore each hook when they are done with it.
//   - wipes: an observer handed every area of key material just before it is
//     wiped (Cleanse, SecureBytes), so that tests can prove which secrets
//     were wiped;
//   - pauses: a replacement of the fixed 100 ms pauses of the key loads and
//     the activation (SleepMilliseconds), so that they do not throttle tests;
//   - SHA-256: the portable compression forced where the processor has
//     SHA-NI, so that tests and benchmarks run both.
// An unset hook costs the production paths nothing measurable: a wipe calls
// the wipe function held here, OPENSSL_cleanse itself until an observer is
// set, instead of testing for an observer on every wipe.
#pragma once

#include <atomic>
#include <cstddef>

namespace decryptdll::test_seam {

using WipeObserver = void (*)(const void* data, std::size_t length, void* context);
using SleepFunction = void (*)(unsigned milliseconds);

// Installs |observer| with |context| (null removes it). Not for use while
// other threads wipe.
void SetWipeObserver(WipeObserver observer, void* context) noexcept;

// Installs |sleep| in place of the real pause (null restores it).
void SetSleepFunction(SleepFunction sleep) noexcept;

// Runs SHA-256 on the portable compression (true) or on the one chosen for
// the processor (false, the default).
void ForcePortableSha256(bool portable) noexcept;

// The hooks as the library reads them; only the functions above change them.
struct Hooks {
  // The wipe of Cleanse: OPENSSL_cleanse, or, while |wipe_observer| is set,
  // a wipe that hands it the area first.
  void (*wipe)(void* data, std::size_t length);
  WipeObserver wipe_observer;
  void* wipe_context;
  std::atomic<SleepFunction> sleep;
  std::atomic<bool> portable_sha256;
};

extern constinit Hooks hooks;

}  // namespace decryptdll::test_seam
