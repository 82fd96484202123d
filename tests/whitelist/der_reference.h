// A second, literal DER writer for the white-list tests: tag-length-value
// built byte by byte from X.690, independent of OpenSSL's encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/test_util.h"

namespace decryptdll::test {

// X.690 8.1.3: short form below 128, otherwise 0x80 | count and big-endian.
inline Bytes DerLength(std::size_t length) {
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  Bytes octets;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    octets.insert(octets.begin(), static_cast<uint8_t>(rest & 0xFF));
  }
  octets.insert(octets.begin(), static_cast<uint8_t>(0x80 | octets.size()));
  return octets;
}

inline Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const Bytes length = DerLength(content.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// X.690 8.3: INTEGER, shortest two's complement of a non-negative value.
inline Bytes DerInteger(uint32_t value) {
  Bytes content;
  do {
    content.insert(content.begin(), static_cast<uint8_t>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  if (content[0] & 0x80) content.insert(content.begin(), 0x00);
  return Tlv(0x02, content);
}

inline Bytes Concat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// X.690 11.6: encodings compared as octet strings, the shorter padded at its
// trailing end with zero octets.
inline bool DerEncodingLess(const Bytes& a, const Bytes& b) {
  const size_t length = std::max(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const uint8_t x = i < a.size() ? a[i] : 0;
    const uint8_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

// X.690 11.6: the members of a SET OF in ascending order of their encodings.
inline Bytes DerSetOf(std::vector<Bytes> members) {
  std::sort(members.begin(), members.end(), DerEncodingLess);
  return Tlv(0x31, Concat(members));
}

// Bininfo { setName "" (UTF8String), binLow, binHigh }.
inline Bytes DerBininfo(uint32_t low, uint32_t high) {
  return Tlv(0x30, Concat({Tlv(0x0C, {}), DerInteger(low), DerInteger(high)}));
}

struct ReferenceRange {
  uint32_t low;
  uint32_t high;
};

// Binblob { keyblobversion 1, Keyinfo_keytype SET OF Bininfo }.
inline Bytes DerBinblob(const std::vector<ReferenceRange>& ranges) {
  std::vector<Bytes> members;
  for (const ReferenceRange& range : ranges) members.push_back(DerBininfo(range.low, range.high));
  return Tlv(0x30, Concat({DerInteger(1), DerSetOf(members)}));
}

}  // namespace decryptdll::test
