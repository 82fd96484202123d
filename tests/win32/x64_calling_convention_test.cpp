// The Windows x64 calling convention at the export boundary, checked with the
// host's own call sequence (x64_call.h): every export, the SSE code behind
// the AES-NI, SHA-NI, DUKPT and hex paths included, keeps RBX, RBP, RDI,
// RSI, R12-R15 and XMM6-XMM15 (nonvolatile on x64, unlike System V) and the
// control bits of MXCSR, returns with the stack pointer and the direction
// flag as it found them, takes its fifth and later words from the stack and
// reads only the low half of a 32-bit argument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bound_exports.h"
#include "host_harness.h"
#include "loaded_dll.h"
#include "support/openssl_reference.h"
#include "x64_call.h"

namespace host_test {
namespace {

namespace ref = decryptdll::test::reference;
using Bytes = std::vector<uint8_t>;

const Bytes kBdk = FromHex(kTestBdk);
const Bytes kKsn = FromHex(kTestKsn);  // counter 1
const Bytes kAesKsn = FromHex("123456789012345600000001");

// One call of a representative export: its argument words, and a check of
// its result and outputs after the call.
struct Representative {
  const char* name;
  std::function<std::vector<uint64_t>()> arguments;
  std::function<void(uint64_t result)> check;
};

// The buffers of the representative calls; refilled before every call.
struct Buffers {
  Bytes data, iv, key, ksn, out, mac;
  char text[64];
  uint32_t length;
  void Reset() {
    data = Bytes(64, 0);
    iv = Bytes(16, 0);
    key = Bytes(16, 0);
    ksn = kKsn;
    out = Bytes(512, 0xA5);
    mac = Bytes(32, 0);
    std::memset(text, 0x5A, sizeof(text));
    length = 0xDEADBEEF;
  }
};

Buffers buffers;
const Bytes kClear = decryptdll::test::RandomBytes(64);
Text bdk_text(kTestBdk), ksn_text(kTestKsn), pan_text("4012345678909"),
    pan_without_check_digit("401234567890"), pin_block_text("1B9C1845EB993A7A"),
    message_text("00112233445566778899AABBCCDDEEFF");
const Bytes kLongMessage = decryptdll::test::RandomBytes(1000);
Text long_message_text(ToHex(kLongMessage));

// The result as the header types it: a byte result is AL alone and a 32-bit
// one EAX alone; the rest of RAX is undefined.
uint32_t Byte(uint64_t result) { return static_cast<uint32_t>(result & 0xFF); }
int32_t Int(uint64_t result) { return static_cast<int32_t>(static_cast<uint32_t>(result)); }

std::vector<Representative> Representatives() {
  const Exports& dll = BoundExports();
  return {
      {"OPENSSL_Applink", [] { return std::vector<uint64_t>{}; },
       [&dll](uint64_t result) { EXPECT_EQ(result, Pointer(dll.OPENSSL_Applink())); }},
      {"decryptdll_status_text", [] { return std::vector<uint64_t>{Int32(DECRYPTDLL_OK)}; },
       [&dll](uint64_t result) {
         EXPECT_EQ(result, Pointer(dll.decryptdll_status_text(DECRYPTDLL_OK)));
       }},
      {"decryptdll_key_destroy", [] { return std::vector<uint64_t>{0}; },
       [](uint64_t result) { EXPECT_EQ(Int(result), DECRYPTDLL_OK); }},
      {"DecryptDLL_SetMessageHandler",
       [] {
         return std::vector<uint64_t>{0, 0};
       },
       [](uint64_t) {}},
      {"EncodeTo64FromBits",
       [] {
         return std::vector<uint64_t>{Pointer(buffers.text), Pointer("foobar"), Int32(6)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         EXPECT_STREQ(buffers.text, "Zm9vYmFy");
       }},
      {"AES_Decrypt",
       [] {
         buffers.data = ref::AesCbc(kBdk, {}, kClear, true);
         return std::vector<uint64_t>{Pointer(buffers.data.data()), Pointer(buffers.out.data()),
                                      Pointer(kBdk.data()), Int32(64)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Int(result), 1);
         EXPECT_EQ(ToHex(buffers.out.data(), 64), ToHex(kClear));
       }},
      {"FIX_DecryptDLL",
       [] {
         // Fixed-key AES-128 CBC decryption.
         buffers.data = ref::AesCbc(kBdk, {}, kClear, true);
         return std::vector<uint64_t>{Int32(2), Pointer(kBdk.data()), Pointer(buffers.data.data()),
                                      Int32(64)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"Data_DecryptDLL",
       [] {
         buffers.data = ref::TdesCbc(ref::DataKey(kBdk, kKsn), {}, kClear, true);
         return std::vector<uint64_t>{Int32(1), Pointer(buffers.ksn.data()), Pointer(kBdk.data()),
                                      Pointer(buffers.data.data()), Int32(64)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"Data_DecryptDLL",
       [] {
         // Mode 3: the AES DUKPT derivation chain (AES-NI) and AES-128 CBC.
         buffers.ksn = kAesKsn;
         buffers.data = ref::AesCbc(ref::AesWorkingKey(kBdk, kAesKsn, ref::kAesDataBothUsage), {},
                                    kClear, true);
         return std::vector<uint64_t>{Int32(3), Pointer(buffers.ksn.data()), Pointer(kBdk.data()),
                                      Pointer(buffers.data.data()), Int32(64)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"DecryptDLL",
       [] {
         // AES-128 CBC under the Triple-DES DUKPT data key: the AES engine.
         buffers.iv = FromHex("000102030405060708090A0B0C0D0E0F");
         buffers.data = ref::AesCbc(ref::DataKey(kBdk, kKsn), buffers.iv, kClear, true);
         return std::vector<uint64_t>{
             Int32(2),  Pointer(bdk_text.c_str()),    Pointer(buffers.ksn.data()),
             Int32(64), Pointer(buffers.data.data()), Pointer(buffers.iv.data())};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"inject",
       [] {
         buffers.key = kBdk;
         return std::vector<uint64_t>{Int32(3),
                                      Int32(0),
                                      Int32(0),
                                      Pointer(buffers.key.data()),
                                      Pointer(buffers.ksn.data()),
                                      Pointer(buffers.out.data()),
                                      Pointer(buffers.out.data() + 16)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Byte(result), 1u);
         // The IPEK of the ANSI X9.24-1 test BDK and KSN.
         EXPECT_EQ(ToHex(buffers.out.data(), 16), "6AC292FAA1315B4D858AB3A3D7D5933A");
       }},
      {"MacDataAlgrithm",
       [] {
         // HMAC-SHA-256 (SHA-NI) over 500 bytes.
         return std::vector<uint64_t>{
             Pointer(ksn_text.c_str()),          Int32(ksn_text.length()),
             Pointer(bdk_text.c_str()),          Int32(bdk_text.length()),
             Pointer(long_message_text.c_str()), Int32(long_message_text.length()),
             Pointer(buffers.mac.data()),        Pointer(&buffers.length)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Int(result), 1);
         EXPECT_EQ(buffers.length, 32u);
         // Under the ANSI X9.24-1 MAC variant of the counter-1 key.
         EXPECT_EQ(
             ToHex(buffers.mac),
             ToHex(OpenSslHmacSha256(FromHex("042666B4918430A368DE9628D03984C9"), kLongMessage)));
       }},
      {"Format4_PIN_Block_Decipherment",
       [] {
         return std::vector<uint64_t>{
             Pointer(ksn_text.c_str()),       Int32(ksn_text.length()),
             Pointer(bdk_text.c_str()),       Int32(bdk_text.length()),
             Pointer(pan_text.c_str()),       Int32(pan_text.length()),
             Pointer(pin_block_text.c_str()), Int32(pin_block_text.length()),
             Pointer(buffers.text),           Pointer(&buffers.length)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Int(result), 1);
         EXPECT_STREQ(buffers.text, "1234");
         EXPECT_EQ(buffers.length, 4u);
       }},
      {"FormatX_PIN_Block_Decipherment",
       [] {
         return std::vector<uint64_t>{Int32(1),
                                      Int32(1),
                                      Pointer(ksn_text.c_str()),
                                      Int32(ksn_text.length()),
                                      Pointer(bdk_text.c_str()),
                                      Int32(bdk_text.length()),
                                      Pointer(pan_without_check_digit.c_str()),
                                      Int32(pan_without_check_digit.length()),
                                      Pointer(pin_block_text.c_str()),
                                      Int32(pin_block_text.length()),
                                      Pointer(buffers.text),
                                      Pointer(&buffers.length)};
       },
       [](uint64_t result) {
         EXPECT_EQ(Int(result), 1);
         EXPECT_STREQ(buffers.text, "1234");
       }},
  };
}

const ExportRow& RowOf(const std::string& name) {
  for (const ExportRow& row : kExportRows) {
    if (name == row.name) return row;
  }
  ADD_FAILURE() << name << " is not in the export table";
  return kExportRows[0];
}

// MXCSR's rounding, flush and exception-mask bits are nonvolatile; its
// exception flags (bits 0-5) are not.
constexpr uint32_t kMxcsrControlBits = 0xFFC0;
constexpr uint64_t kDirectionFlag = 1u << 10;

void CheckCall(const Representative& r) {
  const ExportRow& row = RowOf(r.name);
  buffers.Reset();
  const std::vector<uint64_t> arguments = r.arguments();
  ASSERT_EQ(arguments.size(), static_cast<std::size_t>(row.argument_words));
  ASSERT_LE(arguments.size(), kMaxArgumentWords);
  const X64Call call =
      CallX64(reinterpret_cast<const void*>(GetProcAddress(LoadedDll(), r.name)), arguments);
  EXPECT_EQ(call.call_rsp % 16, 0u);
  // The caller removes nothing and the callee returns with a plain ret.
  EXPECT_EQ(call.return_rsp, call.call_rsp);
  for (int i = 0; i < kNonvolatileRegisters; ++i) {
    EXPECT_EQ(call.registers_out[i], call.registers_in[i]) << kNonvolatileNames[i];
  }
  for (int i = 0; i < kNonvolatileVectorRegisters; ++i) {
    EXPECT_EQ(ToHex(call.vectors_out[i], 16), ToHex(call.vectors_in[i], 16))
        << "xmm" << kFirstNonvolatileVector + i;
  }
  EXPECT_EQ(call.mxcsr_after & kMxcsrControlBits, call.mxcsr_before & kMxcsrControlBits);
  EXPECT_EQ(call.flags_after & kDirectionFlag, 0u);
  r.check(call.result);
}

// The x64 convention passes the first four words in registers and the rest
// on the stack, the same way for any count: the representatives take no
// words, words in registers only, and as many words as the widest row.
TEST(X64CallingConvention, RepresentativesReachEveryKindOfArgumentAndTheWidestRow) {
  int widest = 0;
  for (const ExportRow& row : kExportRows) widest = std::max(widest, row.argument_words);
  EXPECT_LE(static_cast<std::size_t>(widest), kMaxArgumentWords);
  std::set<int> covered;
  for (const Representative& r : Representatives()) covered.insert(RowOf(r.name).argument_words);
  EXPECT_EQ(covered.count(0), 1u) << "no representative without arguments";
  EXPECT_NE(covered.lower_bound(1), covered.upper_bound(4))
      << "no representative with its words in registers only";
  EXPECT_EQ(covered.count(widest), 1u) << "no representative with " << widest << " words";
  EXPECT_GT(widest, 4);
}

TEST(X64CallingConvention, CalleeKeepsTheNonvolatileRegisters) {
  // Twice: the first calls also run the library's one-time set-up (the
  // processor checks, the engine choice).
  for (int round = 0; round < 2; ++round) {
    for (const Representative& r : Representatives()) {
      SCOPED_TRACE(std::string(r.name) + " round " + std::to_string(round));
      CheckCall(r);
    }
  }
}

// The thunk itself: a callee that changes a nonvolatile register is seen.
TEST(X64CallingConvention, TheCheckSeesAChangedRegister) {
  static const uint8_t kClobberR12AndXmm7[] = {0x4D, 0x31, 0xE4,        // xor r12, r12
                                               0x66, 0x0F, 0xEF, 0xFF,  // pxor xmm7, xmm7
                                               0xC3};                   // ret
  void* code = VirtualAlloc(nullptr, sizeof(kClobberR12AndXmm7), MEM_COMMIT | MEM_RESERVE,
                            PAGE_EXECUTE_READWRITE);
  ASSERT_NE(code, nullptr);
  std::memcpy(code, kClobberR12AndXmm7, sizeof(kClobberR12AndXmm7));
  const X64Call call = CallX64(code, {});
  VirtualFree(code, 0, MEM_RELEASE);
  EXPECT_EQ(call.registers_out[4], 0u);
  EXPECT_NE(call.registers_in[4], 0u);
  EXPECT_EQ(ToHex(call.vectors_out[7 - kFirstNonvolatileVector], 16), std::string(32, '0'));
  EXPECT_EQ(call.registers_out[0], call.registers_in[0]);
  EXPECT_EQ(call.return_rsp, call.call_rsp);
}

}  // namespace
}  // namespace host_test
