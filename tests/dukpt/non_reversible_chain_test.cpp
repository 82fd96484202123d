// The ANSI X9.24-1 A.2 non-reversible key generation as a chain of steps,
// against the same steps on OpenSSL's DES.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ciphers/tdes_cipher.h"
#include "dukpt/dukpt_originator.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::RandomBytes;
namespace ref = test::reference;

// The chain of non-reversible key generations, step by step on OpenSSL's
// DES: R' = DES_L(reg XOR R) XOR R, L' = DES_{L XOR m}(reg XOR R XOR m) XOR R
// XOR m. Random keys, registers and masks (and the ANSI X9.24-1 mask), up to
// 21 steps, with the output over the key and zero steps copying it.
TEST(NonReversibleChain, EqualsOpensslStepByStep) {
  for (int round = 0; round < 40; ++round) {
    const Bytes mask = round % 2 == 0 ? FromHex("C0C0C0C000000000") : RandomBytes(8);
    const DesKeyMask key_mask = MakeDesKeyMask(mask.data());
    const std::size_t steps = static_cast<std::size_t>(round % 22);
    const Bytes key = RandomBytes(16);
    const Bytes register_bytes = RandomBytes(8 * 21);
    uint8_t registers[21][8];
    std::memcpy(registers, register_bytes.data(), sizeof(registers));
    SCOPED_TRACE(Hex(mask) + " " + std::to_string(steps) + " steps");

    Bytes expected = key;
    for (std::size_t i = 0; i < steps; ++i) {
      const Bytes left(expected.begin(), expected.begin() + 8);
      const Bytes right(expected.begin() + 8, expected.end());
      const Bytes in = ref::Xor(Bytes(registers[i], registers[i] + 8), right);
      const Bytes new_right = ref::Xor(ref::DesEcb(left, in), right);
      const Bytes new_left =
          ref::Xor(ref::Xor(ref::DesEcb(ref::Xor(left, mask), ref::Xor(in, mask)), right), mask);
      expected = new_left;
      expected.insert(expected.end(), new_right.begin(), new_right.end());
    }

    Bytes out(16, 0xEE);
    NonReversibleChain(key.data(), registers, steps, key_mask, out.data());
    EXPECT_EQ(Hex(out), Hex(expected));
    Bytes in_place = key;
    NonReversibleChain(in_place.data(), registers, steps, key_mask, in_place.data());
    EXPECT_EQ(Hex(in_place), Hex(expected));
  }
}

}  // namespace
}  // namespace decryptdll
