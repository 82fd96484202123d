// The module lock, the one lock of the library, and the reset seam of the
// module state it guards.
#pragma once

namespace decryptdll {

// ModuleLock holds the module lock for its lifetime. Every call that reads
// or writes module-wide state (the working BDK, the module's texts, the
// injection and activation state) holds it from before its first read to
// after its last write, so that concurrent calls behave as if they were made
// one after another. Calls that touch no module state never take it.
//
// The rule is in the types: every accessor of module state and every
// function that runs under the lock takes the holder as `const ModuleLock&`,
// so code that has not taken the lock cannot name the state. The lock is not
// recursive: code that receives a ModuleLock never constructs another.
// Nothing waits for an operator or pauses while holding it.
class [[nodiscard]] ModuleLock {
 public:
  ModuleLock();
  ~ModuleLock();
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// ModuleStateReset records, for the life of the program, how one area puts
// the module state it owns back to its value at load. Each area that keeps
// module state defines one, at namespace scope, beside that state; at most
// four areas may.
class ModuleStateReset {
 public:
  using Function = void (*)(const ModuleLock&);
  explicit ModuleStateReset(Function reset) noexcept;
};

// ResetModuleStateForTests takes the module lock and puts every piece of
// module state linked into the program back to its value at load. It is the
// one seam through which tests start from a freshly loaded module; the
// library never calls it.
void ResetModuleStateForTests();

}  // namespace decryptdll
