// The calling convention and the stack at the export boundary, checked with
// the host's own call sequence (stack_call.h): every export but
// OPENSSL_Applink removes exactly its argument words and keeps EBX, ESI and
// EDI; and the SSE code behind the AES, SHA-256 and DUKPT exports gives the
// same answers whatever 4-byte alignment the caller's stack has.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bound_exports.h"
#include "host_harness.h"
#include "loaded_dll.h"
#include "stack_call.h"
#include "support/openssl_reference.h"

namespace host_test {
namespace {

namespace ref = decryptdll::test::reference;
using Bytes = std::vector<uint8_t>;

const Bytes kBdk = FromHex(kTestBdk);
const Bytes kKsn = FromHex(kTestKsn);  // counter 1
const Bytes kAesKsn = FromHex("123456789012345600000001");

// One call of a representative export: its arguments, and a check of its
// result and outputs after the call.
struct Representative {
  const char* name;
  std::function<std::vector<uint32_t>()> arguments;
  std::function<void(uint32_t result)> check;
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

std::vector<Representative> Representatives() {
  const Exports& dll = BoundExports();
  return {
      {"OPENSSL_Applink", [] { return std::vector<uint32_t>{}; },
       [&dll](uint32_t result) { EXPECT_EQ(result, Word(dll.OPENSSL_Applink())); }},
      {"DecryptDLL_SetMessageHandler",
       [] {
         return std::vector<uint32_t>{0, 0};
       },
       [](uint32_t) {}},
      {"decryptdll_key_destroy", [] { return std::vector<uint32_t>{0}; },
       [](uint32_t result) { EXPECT_EQ(result, static_cast<uint32_t>(DECRYPTDLL_OK)); }},
      {"decryptdll_key_combine", [] { return std::vector<uint32_t>(11, 0); },
       [](uint32_t result) {
         EXPECT_EQ(result, static_cast<uint32_t>(DECRYPTDLL_ERROR_BAD_ARGUMENT));
       }},
      {"EncodeTo64FromBits",
       [] {
         return std::vector<uint32_t>{Word(buffers.text), Word("foobar"), Word(6)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result & 0xFF, 1u);
         EXPECT_STREQ(buffers.text, "Zm9vYmFy");
       }},
      {"AES_Decrypt",
       [] {
         buffers.data = ref::AesCbc(kBdk, {}, kClear, true);
         return std::vector<uint32_t>{Word(buffers.data.data()), Word(buffers.out.data()),
                                      Word(kBdk.data()), Word(64)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result, 1u);
         EXPECT_EQ(ToHex(buffers.out.data(), 64), ToHex(kClear));
       }},
      {"Data_DecryptDLL",
       [] {
         buffers.data = ref::TdesCbc(ref::DataKey(kBdk, kKsn), {}, kClear, true);
         return std::vector<uint32_t>{Word(1), Word(buffers.ksn.data()), Word(kBdk.data()),
                                      Word(buffers.data.data()), Word(64)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result & 0xFF, 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"DecryptDLL",
       [] {
         // AES-128 CBC under the Triple-DES DUKPT data key: the AES engine.
         buffers.iv = FromHex("000102030405060708090A0B0C0D0E0F");
         buffers.data = ref::AesCbc(ref::DataKey(kBdk, kKsn), buffers.iv, kClear, true);
         return std::vector<uint32_t>{Word(2),  Word(bdk_text.c_str()),    Word(buffers.ksn.data()),
                                      Word(64), Word(buffers.data.data()), Word(buffers.iv.data())};
       },
       [](uint32_t result) {
         EXPECT_EQ(result & 0xFF, 1u);
         EXPECT_EQ(ToHex(buffers.data), ToHex(kClear));
       }},
      {"inject",
       [] {
         buffers.key = kBdk;
         return std::vector<uint32_t>{Word(3),
                                      Word(0),
                                      Word(0),
                                      Word(buffers.key.data()),
                                      Word(buffers.ksn.data()),
                                      Word(buffers.out.data()),
                                      Word(buffers.out.data() + 16)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result & 0xFF, 1u);
         // The IPEK of the ANSI X9.24-1 test BDK and KSN.
         EXPECT_EQ(ToHex(buffers.out.data(), 16), "6AC292FAA1315B4D858AB3A3D7D5933A");
       }},
      {"MacDataAlgrithm",
       [] {
         return std::vector<uint32_t>{Word(ksn_text.c_str()),     Word(ksn_text.length()),
                                      Word(bdk_text.c_str()),     Word(bdk_text.length()),
                                      Word(message_text.c_str()), Word(message_text.length()),
                                      Word(buffers.mac.data()),   Word(&buffers.length)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result, 1u);
         EXPECT_EQ(buffers.length, 32u);
         // The ANSI X9.24-1 MAC variant of the counter-1 key.
         EXPECT_EQ(ToHex(buffers.mac),
                   ToHex(OpenSslHmacSha256(FromHex("042666B4918430A368DE9628D03984C9"),
                                           FromHex("00112233445566778899AABBCCDDEEFF"))));
       }},
      {"Format4_PIN_Block_Decipherment",
       [] {
         return std::vector<uint32_t>{Word(ksn_text.c_str()),       Word(ksn_text.length()),
                                      Word(bdk_text.c_str()),       Word(bdk_text.length()),
                                      Word(pan_text.c_str()),       Word(pan_text.length()),
                                      Word(pin_block_text.c_str()), Word(pin_block_text.length()),
                                      Word(buffers.text),           Word(&buffers.length)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result, 1u);
         EXPECT_STREQ(buffers.text, "1234");
         EXPECT_EQ(buffers.length, 4u);
       }},
      {"FormatX_PIN_Block_Decipherment",
       [] {
         return std::vector<uint32_t>{Word(1),
                                      Word(1),
                                      Word(ksn_text.c_str()),
                                      Word(ksn_text.length()),
                                      Word(bdk_text.c_str()),
                                      Word(bdk_text.length()),
                                      Word(pan_without_check_digit.c_str()),
                                      Word(pan_without_check_digit.length()),
                                      Word(pin_block_text.c_str()),
                                      Word(pin_block_text.length()),
                                      Word(buffers.text),
                                      Word(&buffers.length)};
       },
       [](uint32_t result) {
         EXPECT_EQ(result, 1u);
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

const void* AddressOf(const char* name) {
  return reinterpret_cast<const void*>(GetProcAddress(LoadedDll(), name));
}

void CheckCall(const Representative& r, uint32_t offset) {
  const ExportRow& row = RowOf(r.name);
  buffers.Reset();
  const std::vector<uint32_t> arguments = r.arguments();
  ASSERT_EQ(arguments.size(), static_cast<std::size_t>(row.argument_words));
  const StackCall call = CallOnStack(AddressOf(r.name), arguments, offset);
  EXPECT_EQ(call.call_esp % 16, offset);
  // stdcall: the callee removes its words; cdecl: the caller does.
  const int32_t expected = row.cdecl_convention ? 0 : 4 * row.argument_words;
  EXPECT_EQ(call.removed_bytes, expected);
  EXPECT_EQ(call.ebx, kSavedEbx);
  EXPECT_EQ(call.esi, kSavedEsi);
  EXPECT_EQ(call.edi, kSavedEdi);
  r.check(call.result);
}

TEST(CallingConvention, EveryArgumentCountHasARepresentative) {
  std::set<int> counts, covered;
  for (const ExportRow& row : kExportRows) counts.insert(row.argument_words);
  for (const Representative& r : Representatives()) covered.insert(RowOf(r.name).argument_words);
  EXPECT_EQ(covered, counts);
  EXPECT_EQ(counts, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}));
}

TEST(CallingConvention, CalleeRemovesExactlyItsArgumentWords) {
  for (const Representative& r : Representatives()) {
    SCOPED_TRACE(r.name);
    CheckCall(r, 0);
  }
}

TEST(StackAlignment, EveryRepresentativeAtOffsets0_4_8_12) {
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    for (const Representative& r : Representatives()) {
      SCOPED_TRACE(std::string(r.name) + " at offset " + std::to_string(offset));
      CheckCall(r, offset);
    }
  }
}

// The library's own AES (AES-NI where present) and SHA-256 (SHA-NI), and
// the DUKPT engines: the same answers from every stack offset.
TEST(StackAlignment, AesSha256AndDukptAnswersAgreeAtEveryOffset) {
  const Exports& dll = BoundExports();
  std::map<std::string, std::set<std::string>> answers;
  const Bytes long_message = decryptdll::test::RandomBytes(1000);
  Text long_message_text(ToHex(long_message));
  const Bytes data_key = ref::DataKey(kBdk, kKsn);
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    // AES-128 CBC encryption with the length trailer, and decryption.
    Bytes ksn = kKsn, iv(16, 0x3C), data = kClear;
    data.resize(64 + 16);
    StackCall call = CallOnStack(reinterpret_cast<const void*>(dll.EncryptDLL),
                                 {Word(2), Word(bdk_text.c_str()), Word(ksn.data()), Word(64),
                                  Word(data.data()), Word(iv.data())},
                                 offset);
    EXPECT_EQ(call.result & 0xFF, 1u);
    EXPECT_EQ(ToHex(Bytes(data.begin(), data.begin() + 64)),
              ToHex(ref::AesCbc(data_key, iv, kClear, true)));
    answers["EncryptDLL AES"].insert(ToHex(data));
    call = CallOnStack(reinterpret_cast<const void*>(dll.DecryptDLL),
                       {Word(2), Word(bdk_text.c_str()), Word(ksn.data()), Word(64),
                        Word(data.data()), Word(iv.data())},
                       offset);
    EXPECT_EQ(ToHex(Bytes(data.begin(), data.begin() + 64)), ToHex(kClear));

    // Fixed-key AES-128 CBC decryption.
    Bytes fixed = ref::AesCbc(kBdk, {}, kClear, true);
    call = CallOnStack(reinterpret_cast<const void*>(dll.FIX_DecryptDLL),
                       {Word(2), Word(kBdk.data()), Word(fixed.data()), Word(64)}, offset);
    EXPECT_EQ(call.result & 0xFF, 1u);
    EXPECT_EQ(ToHex(fixed), ToHex(kClear));

    // HMAC-SHA-256 over 500 bytes.
    Bytes mac(32, 0);
    uint32_t mac_length = 0;
    call = CallOnStack(reinterpret_cast<const void*>(dll.MacDataAlgrithm),
                       {Word(ksn_text.c_str()), Word(ksn_text.length()), Word(bdk_text.c_str()),
                        Word(bdk_text.length()), Word(long_message_text.c_str()),
                        Word(long_message_text.length()), Word(mac.data()), Word(&mac_length)},
                       offset);
    EXPECT_EQ(call.result, 1u);
    EXPECT_EQ(ToHex(mac),
              ToHex(OpenSslHmacSha256(FromHex("042666B4918430A368DE9628D03984C9"), long_message)));

    // Triple-DES DUKPT data key, and AES DUKPT data decryption.
    Bytes key(16, 0);
    call = CallOnStack(reinterpret_cast<const void*>(dll.CatchCurrentKey),
                       {Word(0), Word(ksn.data()), Word(kBdk.data()), Word(key.data())}, offset);
    EXPECT_EQ(ToHex(key), "448D3F076D8304036A55A3D7E0055A78");
    Bytes aes_ksn = kAesKsn;
    Bytes aes_data =
        ref::AesCbc(ref::AesWorkingKey(kBdk, aes_ksn, ref::kAesDataBothUsage), {}, kClear, true);
    call = CallOnStack(
        reinterpret_cast<const void*>(dll.Data_DecryptDLL),
        {Word(3), Word(aes_ksn.data()), Word(kBdk.data()), Word(aes_data.data()), Word(64)},
        offset);
    EXPECT_EQ(call.result & 0xFF, 1u);
    EXPECT_EQ(ToHex(aes_data), ToHex(kClear));
  }
  EXPECT_EQ(answers["EncryptDLL AES"].size(), 1u);
}

}  // namespace
}  // namespace host_test
