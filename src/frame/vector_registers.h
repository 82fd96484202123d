// ClearVectorRegisters: the last step of every AES-NI and SHA-NI entry point,
// which keep keys, round keys, clear blocks and hash state in the SSE
// registers. The calling conventions leave those registers as the callee
// left them, so whatever the caller does next (a lazily bound call saving
// them, a core dump, a signal frame) could put them in memory.
#pragma once

namespace decryptdll {

#if defined(__x86_64__) || defined(__i386__)

#if !defined(__SSE2__)
#error "vector_registers.h is for code built for SSE2 or later"
#endif

// Zeroes xmm0-xmm15 (xmm0-xmm7, all there are, on 32-bit x86; on Windows x64
// the volatile xmm0-xmm5 only, see below). Call it after
// the last store of the results: the "memory" clobber makes every store
// before it complete first, and the register clobbers keep the compiler from
// holding a value across it, so nothing it zeroes is needed afterwards. As
// asm volatile it is never dropped, although nothing reads the registers
// again.
[[gnu::always_inline]] inline void ClearVectorRegisters() noexcept {
#if defined(__x86_64__) && defined(_WIN64)
  // The Windows x64 convention makes xmm6-xmm15 callee-saved: every function
  // that uses them saves the caller's values on entry and puts them back on
  // return, so what an engine left there is overwritten by its own epilogue
  // and the caller gets its own values back. Zeroing them here would only
  // make the compiler save and restore all ten around every engine call;
  // the volatile xmm0-xmm5 are what a caller can find an engine's values in.
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "memory");
#elif defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#else
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory");
#endif
}

#endif

}  // namespace decryptdll
