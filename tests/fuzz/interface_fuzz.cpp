// The decryptdll_ interface on arbitrary selectors, lengths and bytes: keys
// of any algorithm, usage and length, DUKPT derivations from them, PIN
// blocks enciphered, deciphered and translated, MACs computed and verified.
// Every refusal leaves its outputs untouched (but the length of a buffer too
// small, which then holds the size needed); every success writes what the
// header says: a PIN of 4 to 12 digits and its NUL, a block of the format's
// size, a MAC of the size asked for, one that verifies.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "decryptdll/decryptdll.h"
#include "fuzz_input.h"

using namespace decryptdll::fuzz;

namespace {

// Fuzzes the decryptdll_ calls by running each result through FUZZ_CHECK. An input first makes two
// keys, either of which may come out null, then takes one of four paths: derive a key and use it
// for PIN blocks, PIN blocks directly, a MAC, or a check value. Results are checked by round trip:
// what was enciphered is deciphered, what was computed is verified. All values come from one
// FuzzInput in a fixed order, so adding or moving a read changes what saved inputs mean. The keys
// live until the end of the run and are destroyed there.
constexpr std::size_t kUnset = 0xDEADBEEF;

// An output buffer of |size| bytes and its length, checked after the call.
struct Output {
  // The call receives the capacity in length and stores the size there, so both start from |size|.
  explicit Output(std::size_t size) : buffer(size), length(size) {}
  // needed_at_least is the smallest size the call could rightly ask for: 8 for a PIN block, 5 for
  // a clear PIN, 4 for a MAC, 2 for a check value.
  void CheckRefusal(int status, std::size_t needed_at_least = 0) {
    if (status == DECRYPTDLL_ERROR_BUFFER_TOO_SMALL) {
      // With a 6-byte buffer and a least need of 8, a stored length of 7 fails here although it
      // exceeds the buffer.
      FUZZ_CHECK(length > buffer.size() && length >= needed_at_least);
    } else {
      FUZZ_CHECK(length == buffer.size());
    }
    FUZZ_CHECK(buffer.Untouched());
  }
  Buffer buffer;
  std::size_t length;
};

// Returns a handle the caller must destroy, or null if creation was refused. Callers pass a null
// handle on, so the other functions are run with null keys too.
decryptdll_key_t MakeKey(FuzzInput& input) {
  const int algorithm = input.Small(0, 5);
  const int usage = input.Small(-1, 11);
  const std::vector<uint8_t> bytes = input.Chunk();
  Buffer copy(bytes);
  decryptdll_key_t key = nullptr;
  const int status = decryptdll_key_create(&key, algorithm, usage, copy.data(), bytes.size());
  FUZZ_CHECK((status == DECRYPTDLL_OK) == (key != nullptr));
  if (key != nullptr) {
    int seen_algorithm = 0, seen_usage = 0;
    // Starts at a value no chunk size should match, so a call that returned OK without storing the
    // length would be noticed.
    std::size_t length = kUnset;
    FUZZ_CHECK(decryptdll_key_info(key, &seen_algorithm, &seen_usage, &length) == DECRYPTDLL_OK);
    FUZZ_CHECK(seen_algorithm == algorithm && seen_usage == usage && length == bytes.size());
  }
  return key;
}

// Derives a TDES working key, an AES working key or an initial key from |base|. *derived must be
// null on entry, since the check at the end takes a non-null handle as proof of success.
void Derive(FuzzInput& input, decryptdll_key_t base, decryptdll_key_t* derived) {
  const std::vector<uint8_t> ksn = input.Chunk();
  Buffer ksn_copy(ksn);
  const int source = input.Small(-1, 3);
  int status = DECRYPTDLL_ERROR_BAD_ARGUMENT;
  switch (input.Small(0, 2)) {
    case 0:
      status = decryptdll_dukpt_tdes_key(derived, base, source, ksn_copy.data(), ksn.size(),
                                         input.Small(-1, 9));
      break;
    case 1: {
      // Read before the call: C++ leaves the order of argument evaluation unspecified, so two
      // reads inside the call could swap their values between compilers.
      const int usage = input.Small(-1, 9);
      status = decryptdll_dukpt_aes_key(derived, base, source, ksn_copy.data(), ksn.size(), usage,
                                        input.Small(-1, 6));
      break;
    }
    default:
      status = decryptdll_dukpt_initial_key(derived, base, source, ksn_copy.data(), ksn.size());
  }
  FUZZ_CHECK((status == DECRYPTDLL_OK) == (*derived != nullptr));
}

// Enciphers a fuzzed PIN under |key|. If that is refused, the same key, format and PAN are used to
// decipher raw bytes instead; if it succeeds, the block is deciphered back and then translated to
// |other|.
void Pin(FuzzInput& input, decryptdll_key_t key, decryptdll_key_t other) {
  const int format = input.Small(-1, 5);
  const std::vector<uint8_t> pin = input.Chunk(), pan = input.Chunk(), fill = input.Chunk();
  Buffer pin_copy(pin), pan_copy(pan), fill_copy(fill);
  const uint8_t* fill_data = input.Bool() ? fill_copy.data() : nullptr;
  // An absent fill is null with length 0, a different case from a fill that is present but empty.
  const std::size_t fill_len = fill_data == nullptr ? 0 : fill.size();
  Output block(input.Small(0, 20));
  const int status = decryptdll_pin_block_encipher(key, format, pin_copy.chars(), pin.size(),
                                                   pan_copy.chars(), pan.size(), fill_data,
                                                   fill_len, block.buffer.data(), &block.length);
  if (status != DECRYPTDLL_OK) {
    block.CheckRefusal(status, 8);
    // A block of the fuzzer's own, deciphered.
    const std::vector<uint8_t> bytes = input.Chunk();
    Buffer copy(bytes);
    Output clear(input.Small(0, 16));
    const int deciphered =
        decryptdll_pin_block_decipher(key, format, pan_copy.chars(), pan.size(), copy.data(),
                                      bytes.size(), clear.buffer.chars(), &clear.length);
    if (deciphered != DECRYPTDLL_OK) {
      // Five bytes are the shortest clear PIN, 4 digits and the NUL.
      clear.CheckRefusal(deciphered, 5);
    } else {
      // The length counts the NUL, so 4 to 12 digits give 5 to 13.
      FUZZ_CHECK(clear.length >= 5 && clear.length <= 13);
      // Stops before the NUL: for a length of 5 it tests indexes 0 to 3.
      for (std::size_t i = 0; i + 1 < clear.length; ++i) {
        FUZZ_CHECK(std::isdigit(clear.buffer.data()[i]));
      }
      FUZZ_CHECK(clear.buffer.data()[clear.length - 1] == 0);
    }
    return;
  }
  FUZZ_CHECK(block.length == (format == 4 ? 16u : 8u));
  // The block deciphers to the same PIN.
  Output clear(16);
  FUZZ_CHECK(decryptdll_pin_block_decipher(key, format, pan_copy.chars(), pan.size(),
                                           block.buffer.data(), block.length, clear.buffer.chars(),
                                           &clear.length) == DECRYPTDLL_OK);
  // Must come before the comparison below, which reads pin.size() bytes of the output.
  FUZZ_CHECK(clear.length == pin.size() + 1);
  FUZZ_CHECK(std::equal(pin.begin(), pin.end(), clear.buffer.data()));
  // And translates into the other key and another format, or is refused.
  const int to_format = input.Small(-1, 5);
  Output out(input.Small(0, 20));
  const int translated = decryptdll_pin_block_translate(
      key, format, other, to_format, pan_copy.chars(), pan.size(), fill_data, fill_len,
      block.buffer.data(), block.length, out.buffer.data(), &out.length);
  if (translated != DECRYPTDLL_OK) {
    out.CheckRefusal(translated, 8);
    return;
  }
  Output again(16);
  // Uses the target key and format but the same PAN. The 16-byte buffer holds the longest PIN with
  // its NUL, 13 bytes, so a short buffer is no excuse for a refusal.
  FUZZ_CHECK(decryptdll_pin_block_decipher(other, to_format, pan_copy.chars(), pan.size(),
                                           out.buffer.data(), out.length, again.buffer.chars(),
                                           &again.length) == DECRYPTDLL_OK);
  FUZZ_CHECK(again.length == pin.size() + 1);
  FUZZ_CHECK(std::equal(pin.begin(), pin.end(), again.buffer.data()));
}

void Mac(FuzzInput& input, decryptdll_key_t key) {
  const int algorithm = input.Small(0, 21);
  const int padding = input.Small(-1, 4);
  // The size asked for and the capacity of the buffer are drawn separately, so a valid request can
  // meet a buffer too small for it. A size of 0 leaves the choice to the library.
  const std::size_t mac_size = input.Small(0, 40);
  const std::vector<uint8_t> message = input.Chunk(true);
  Buffer copy(message);
  Output mac(input.Small(0, 40));
  const int status = decryptdll_mac_compute(key, algorithm, padding, copy.data(), message.size(),
                                            mac_size, mac.buffer.data(), &mac.length);
  if (status != DECRYPTDLL_OK) {
    mac.CheckRefusal(status, 4);
    return;
  }
  FUZZ_CHECK(mac.length >= 4 && mac.length <= 32 && (mac_size == 0 || mac.length == mac_size));
  FUZZ_CHECK(decryptdll_mac_verify(key, algorithm, padding, copy.data(), message.size(),
                                   mac.buffer.data(), mac.length) == DECRYPTDLL_OK);
  // Byte 0 exists because the length is at least 4. One changed bit must give the verification
  // error itself, not some other refusal.
  mac.buffer.data()[0] ^= 0x01;
  FUZZ_CHECK(decryptdll_mac_verify(key, algorithm, padding, copy.data(), message.size(),
                                   mac.buffer.data(),
                                   mac.length) == DECRYPTDLL_ERROR_VERIFICATION_FAILED);
}

void CheckValue(FuzzInput& input, decryptdll_key_t key) {
  const int method = input.Small(0, 3);
  const std::size_t length = input.Small(0, 20);
  Output kcv(input.Small(0, 20));
  const int status =
      decryptdll_key_check_value(key, method, length, kcv.buffer.data(), &kcv.length);
  if (status != DECRYPTDLL_OK) {
    kcv.CheckRefusal(status, 2);
    return;
  }
  // A length of 0 asks for the method's default, 3 bytes for the legacy method and 5 for the
  // others; any other length must be met exactly.
  FUZZ_CHECK(kcv.length == (length != 0 ? length : (method == DECRYPTDLL_KCV_LEGACY ? 3u : 5u)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  decryptdll_key_t key = MakeKey(input);
  decryptdll_key_t other = MakeKey(input);
  decryptdll_key_t derived = nullptr;
  switch (input.Small(0, 3)) {
    case 0:
      Derive(input, key, &derived);
      // A refused derivation leaves nothing to test further, so the run goes straight to the
      // cleanup.
      if (derived != nullptr) Pin(input, derived, other);
      break;
    case 1:
      Pin(input, key, other);
      break;
    case 2:
      Mac(input, key);
      break;
    default:
      CheckValue(input, key);
  }
  // derived is still null unless a derivation succeeded, so this also requires destroy to return
  // OK for a null handle.
  FUZZ_CHECK(decryptdll_key_destroy(derived) == DECRYPTDLL_OK);
  FUZZ_CHECK(decryptdll_key_destroy(other) == DECRYPTDLL_OK);
  FUZZ_CHECK(decryptdll_key_destroy(key) == DECRYPTDLL_OK);
  return 0;
}
