// The three PIN-block exports on arbitrary texts and counts: the output
// buffers are 16 bytes (PIN) and 33 bytes (PIN field); a refusal leaves them
// untouched, a success writes 4 to 12 decimal digits (or a 32-digit valid
// format 4 field) and its length.
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

namespace {

// Calls one of three PIN-block exports per input, with four texts and a count for each, and checks
// the result, output and length together. Two exports return a PIN and share CheckPin; the third
// returns a hexadecimal field and is checked in place. The length starts at 0xDEADBEEF in the
// caller, and CheckPin relies on that to see whether a refusal wrote to it.
void CheckPin(int32_t result, Buffer& out, uint32_t length) {
  if (result == 0) {
    FUZZ_CHECK(out.Untouched() && length == 0xDEADBEEF);
    return;
  }
  FUZZ_CHECK(result == 1);
  FUZZ_CHECK(length >= 4 && length <= 12);
  for (uint32_t i = 0; i < length; ++i) FUZZ_CHECK(std::isdigit(out.data()[i]));
  // The length leaves out the NUL: 12 digits put it at index 12, inside the 16-byte buffer.
  FUZZ_CHECK(out.data()[length] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  SetUp(input.Bool() ? decryptdll::kButtonOk : decryptdll::kButtonCancel);
  const int which = input.Small(0, 2);
  // Drawn even for the export that takes neither value, so the texts are read the same way for all
  // three.
  const int32_t method = input.Small(-1, 2);
  const int32_t block_type = input.Small(-1, 3);
  std::string texts[4];
  int32_t counts[4];
  for (int i = 0; i < 4; ++i) {
    texts[i] = input.Text();
    // Depends on the size of the text just read, so each text must be drawn before its count.
    counts[i] = input.CountFor(texts[i].size());
  }
  Text t0(texts[0]), t1(texts[1]), t2(texts[2]), t3(texts[3]);
  uint32_t length = 0xDEADBEEF;
  if (which == 0) {
    Buffer out(16);
    const int32_t result =
        Format4_PIN_Block_Decipherment(t0.c_str(), counts[0], t1.c_str(), counts[1], t2.c_str(),
                                       counts[2], t3.c_str(), counts[3], out.chars(), &length);
    CheckPin(result, out, length);
  } else if (which == 1) {
    Buffer out(16);
    const int32_t result = FormatX_PIN_Block_Decipherment(
        method, block_type, t0.c_str(), counts[0], t1.c_str(), counts[1], t2.c_str(), counts[2],
        t3.c_str(), counts[3], out.chars(), &length);
    CheckPin(result, out, length);
  } else {
    Buffer out(33);
    const int32_t result = AES_DUPKT_PIN_Block_Decipher(
        method, block_type, t0.c_str(), counts[0], t1.c_str(), counts[1], t2.c_str(), counts[2],
        t3.c_str(), counts[3], out.chars(), &length);
    if (result == 0) {
      FUZZ_CHECK(out.Untouched() && length == 0xDEADBEEF);
    } else {
      FUZZ_CHECK(result == 1 && length == 32 && out.data()[32] == 0);
      // The first digit of a format 4 PIN field is its control digit, 4.
      FUZZ_CHECK(out.data()[0] == '4');
      for (int i = 0; i < 32; ++i) FUZZ_CHECK(std::isxdigit(out.data()[i]));
    }
  }
  return 0;
}
