// Framing of the key-injection packets: the Base64 text frame of the
// initial-key loads, the length-prefixed frame of the three-step key-load
// commands, and the check-value comparison used on device replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/secure_bytes.h"

namespace decryptdll {

// Sizes of the text-framed packets.
inline constexpr int32_t kStatusPacketLength = 15;
inline constexpr int32_t kKsnPacketLength = 35;  // 8 data bytes
inline constexpr int32_t kKeyPacketLength = 59;  // 16 data bytes
inline constexpr int32_t kMaxTextPacketLength = kKeyPacketLength;

// Packet type arguments of the load builders used by the library.
inline constexpr int kPacketTypeMasterKey = 2;
inline constexpr int kPacketTypeDukptKsn = 5;
inline constexpr int kPacketTypeDukptIpek = 6;

// The text-framed packets of the initial-key loads: STX, "FF", the Base64
// text of the inner message, CR LF, ETX and an LRC over everything after STX.

// BuildStatusPacket writes the fixed 15-byte key-status request and sets
// |io_length| (0 on entry: the request carries no data) to 15.
void BuildStatusPacket(uint8_t* out, int32_t& io_length) noexcept;

// BuildKsnPacket frames the 8 bytes of |data| (|io_length| = 8 on entry) as a
// KSN load with the type code of |type| (3 or 5); |io_length| receives the
// packet length (35). Another type or length writes nothing and answers
// false.
bool BuildKsnPacket(int type, const uint8_t* data, uint8_t* out, int32_t& io_length) noexcept;

// BuildKeyPacket frames 8 or 16 bytes of |data| as a key load with the type
// code of |type| (1-6); |io_length| receives 35 or 59. Another type or length
// writes nothing and answers false.
bool BuildKeyPacket(int type, const uint8_t* data, uint8_t* out, int32_t& io_length) noexcept;

// The text-framed packets of one initial-key load. They live on the load's
// stack and are wiped when it returns: the key packet carries the key.
struct TextPackets {
  SecureBytes<kStatusPacketLength> status;
  SecureBytes<kKsnPacketLength> ksn;
  SecureBytes<kKeyPacketLength> key;
};

// BuildInjectionPacket is the packet step of the initial-key loads: types 3
// and 5 build a KSN packet into |packets|.ksn; otherwise a status packet
// (|is_key| false) into |packets|.status or a key packet into |packets|.key.
// |io_length| is the data length on entry and the packet length on return.
// The 100 ms pause that follows a KSN packet is the load's, taken before it
// holds the module lock.
void BuildInjectionPacket(int type, bool is_key, const uint8_t* data, int32_t& io_length,
                          TextPackets& packets);

// FrameCommandPacket wraps the |payload_length| bytes at the start of
// |buffer| (which has room for |payload_length| + 6) in the length-prefixed
// frame: STX, length low and high byte, payload, XOR and sum of the payload,
// ETX. Returns |payload_length| + 6.
uint32_t FrameCommandPacket(uint8_t* buffer, uint32_t payload_length) noexcept;

// CheckValuesMatch compares the first three bytes of two check values in
// constant time.
bool CheckValuesMatch(const uint8_t* a, const uint8_t* b) noexcept;

}  // namespace decryptdll
