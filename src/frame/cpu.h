// The processor features the library's vector paths depend on, read once
// from CPUID. The AES-NI engine, the SHA-NI compression, the bitsliced DES
// and the checks of the SSE2 text paths all ask here; nothing else reads CPUID.
#pragma once

namespace decryptdll {

// What CPUID reports (all false off x86). The text paths compiled for SSE2
// (__SSE2__) run only where |sse2| holds.
struct CpuFeatures {
  bool sse2 = false;    // CPUID.1:EDX bit 26
  bool ssse3 = false;   // CPUID.1:ECX bit 9
  bool sse41 = false;   // CPUID.1:ECX bit 19
  bool aes_ni = false;  // CPUID.1:ECX bit 25 (AESENC and the rest)
  bool sha_ni = false;  // CPUID.7.0:EBX bit 29 (SHA256RNDS2 and the rest)
  // CPUID.7.0:EBX bit 5, with OSXSAVE (CPUID.1:ECX bit 27) and the system
  // saving the XMM and YMM state (XCR0 bits 1 and 2): the 256-bit integer
  // instructions of the bitsliced DES.
  bool avx2 = false;
};

// Reads CPUID; Cpu() below is the one caller.
CpuFeatures ReadCpuid() noexcept;

// The features of this processor, read on the first call (which any number
// of threads may make at once: the compiler's static guard) and the same
// object from then on. Inline, so that a path asking again pays one load of
// the guard.
inline const CpuFeatures& Cpu() noexcept {
  static const CpuFeatures features = ReadCpuid();
  return features;
}

}  // namespace decryptdll
