// The module lock: the one lock of the library.
#pragma once

namespace decryptdll {

// ModuleLock holds the module lock for its lifetime. Every call that reads
// or writes module-wide state (the working BDK, the module's texts, the
// injection and activation state) holds it from before its first read to
// after its last write, so that concurrent calls behave as if they were made
// one after another. Calls that touch no module state never take it. The
// lock is not recursive: code that runs under it documents that its caller
// holds it and does not take it again. Nothing waits for an operator or
// pauses while holding it.
class [[nodiscard]] ModuleLock {
 public:
  ModuleLock();
  ~ModuleLock();
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace decryptdll
