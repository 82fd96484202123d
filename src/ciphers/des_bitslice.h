// Bitsliced DES: 256 DES blocks at once, each under its own key, for the
// batches of Triple-DES DUKPT derivations (dukpt_batch.h) and PIN
// decipherments (pin_block_batch.h). A value of 64 bits in each of the 256
// lanes is held as 64 planes, plane i holding bit i of every lane; DES on
// planes is the S-box circuits of des_sbox_circuits.h over whole planes, with
// no table loads, and its key schedule is the choice of a key plane for each
// round key bit (FIPS 46-3 PC-1, PC-2 and the shifts), so that a key made in
// one step keys the next for free. Values enter and leave through the
// transposes; in between they stay in planes.
//
// The rounds and the transposes need AVX2 (des_bitslice_avx2.cpp, the only
// file built for it); DesBitsliceAvailable says whether this processor runs
// them, and callers keep the DES lanes (des_lanes.h) as the path without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decryptdll {

// The lanes of one pass.
inline constexpr std::size_t kDesBitsliceLanes = 256;

// One bit of every lane: bit j of the 256-bit little-endian word is lane j's.
struct alignas(32) DesPlane {
  uint64_t words[4];
};

// A 64-bit value in every lane: bit[i] is the value's bit i in the FIPS 46-3
// numbering less one (bit[0] the most significant bit of its first byte).
// Holding keys or key-derived values, its owner wipes it (Cleanse).
struct alignas(32) DesPlanes {
  DesPlane bit[64];
};

// True when this processor runs the bitsliced rounds (AVX2; frame/cpu.h).
bool DesBitsliceAvailable() noexcept;

// DesPlanesFromBlocks sets |planes| to the |count| (at most 256) 8-byte
// values at |blocks|, lane j from blocks + 8 j; the lanes past |count| are
// zero. DesPlanesToBlocks writes the first |count| lanes of |planes| to
// |blocks| the same way.
void DesPlanesFromBlocks(const uint8_t* blocks, std::size_t count, DesPlanes& planes) noexcept;
void DesPlanesToBlocks(const DesPlanes& planes, std::size_t count, uint8_t* blocks) noexcept;

// DesBitsliceEncrypt and DesBitsliceDecrypt write to |out| the DES
// encryption or decryption of every lane of |in| under the same lane of
// |key| (parity bits ignored). |out| may be |in|; neither may be |key|.
void DesBitsliceEncrypt(const DesPlanes& key, const DesPlanes& in, DesPlanes& out) noexcept;
void DesBitsliceDecrypt(const DesPlanes& key, const DesPlanes& in, DesPlanes& out) noexcept;

// The plane of the lanes |first| to |first| + |count| - 1 set.
DesPlane DesLaneRange(std::size_t first, std::size_t count) noexcept;

inline void SetDesLane(DesPlane& plane, std::size_t lane) noexcept {
  plane.words[lane / 64] |= uint64_t{1} << (lane % 64);
}

// a ^= b, lane by lane.
inline void XorDesPlanes(DesPlanes& a, const DesPlanes& b) noexcept {
  for (int i = 0; i < 64; ++i) {
    for (int w = 0; w < 4; ++w) a.bit[i].words[w] ^= b.bit[i].words[w];
  }
}

// Every lane of |planes| XOR |value| (one 64-bit value for all lanes, bit
// 63 the FIPS bit 1): the planes of its one-bits complemented.
inline void XorDesConstant(DesPlanes& planes, uint64_t value) noexcept {
  for (int i = 0; i < 64; ++i) {
    if (((value >> (63 - i)) & 1) == 0) continue;
    for (int w = 0; w < 4; ++w) planes.bit[i].words[w] = ~planes.bit[i].words[w];
  }
}

// to = from in the lanes of |lanes|, to unchanged in the others.
inline void SelectDesLanes(DesPlanes& to, const DesPlanes& from, const DesPlane& lanes) noexcept {
  for (int i = 0; i < 64; ++i) {
    for (int w = 0; w < 4; ++w) {
      to.bit[i].words[w] ^= (to.bit[i].words[w] ^ from.bit[i].words[w]) & lanes.words[w];
    }
  }
}

}  // namespace decryptdll
