// The AES-NI engine of EncryptAesLaneChains (aes_lanes.h), in
// aes_lanes_aesni.cpp beside the other AES-NI lane kernels.
#pragma once

#include <cstddef>

#include "ciphers/aes_lanes.h"

namespace decryptdll::aes_engine {

// |count| (at least 1) lanes of |steps| (at least 1) AES-128 steps each;
// the vector registers zeroed before it returns.
using LaneChainEncrypt = void (*)(const AesChainLane* lanes, std::size_t count, std::size_t steps);

// The AES-NI chains, or null when the library was built for a processor
// family without AES-NI.
LaneChainEncrypt AesNiLaneChains() noexcept;

}  // namespace decryptdll::aes_engine
