// The key injections and three-step key loads with arbitrary keys, KSNs and
// device replies: 30-byte replies, 22- and 14-byte answers, packets of the
// documented sizes (16 for the first step, 64/48/32 for the second), and the
// initial-key loads with their 15-, 35- and 59-byte packets.
#include <cstdint>

#include "fuzz_input.h"

using namespace decryptdll::fuzz;

namespace {

// A step's result and the packet length it stored (read after the call).
void CheckPacket(uint8_t result, const int32_t& length, std::size_t expected) {
  FUZZ_CHECK(result == 1);
  // length is a reference because the step itself is an argument of the same call. Passed by
  // value, it could be copied before the step ran and still hold the old number.
  FUZZ_CHECK(length == static_cast<int32_t>(expected));
}

}  // namespace

// Runs one load after another until the input is used up, with SetUp called once before the first,
// so a later load meets whatever state the earlier ones left. Within a family the steps go in
// order, and the third takes only the two replies, with no transport key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  SetUp();
  // Each pass has to consume input, or the loop would not end.
  while (input.remaining() > 0) {
    const int family = input.Small(0, 6);
    const bool single = input.Bool();
    Buffer transport(input.Bytes(16));
    // No step can report -1, so a first step that stores no length is caught. The second step is
    // caught too, as its 32, 48 or 64 differs from the 16 left by the first.
    int32_t length = -1;
    switch (family) {
      case 0: {  // DUKPT key: inject (IPEK), then the three steps
        Buffer bdk(input.Bytes(16)), ksn(input.Bytes(10)), key_out(16), ksn_out(10);
        FUZZ_CHECK(inject(input.Small(0, 3), single, 0, bdk.data(), ksn.data(), key_out.data(),
                          ksn_out.data()) == 1);
        Buffer first(16);
        CheckPacket(LoadDukptCMD1(transport.data(), first.data(), &length), length, 16);
        Buffer ksn8(input.Bytes(8)), key(input.Bytes(single ? 8 : 16)), reply(input.Bytes(30));
        // An 8-byte key gives 48 bytes and a 16-byte key 64; the buffer has exactly the expected
        // size.
        Buffer second(single ? 48 : 64);
        CheckPacket(LoadDukptCMD2(transport.data(), single, ksn8.data(), key.data(), reply.data(),
                                  second.data(), &length),
                    length, second.size());
        Buffer key_reply(input.Bytes(22)), check_reply(input.Bytes(14));
        // The first two steps must succeed whatever the bytes, but arbitrary replies may be
        // accepted or refused here, so both 0 and 1 pass.
        FUZZ_CHECK(LoadDukptCMD3(key_reply.data(), check_reply.data()) <= 1);
        break;
      }
      case 1: {  // master key
        Buffer key(input.Bytes(single ? 8 : 16)), reply(input.Bytes(30)), first(16);
        CheckPacket(LoadMasterCMD1(transport.data(), first.data(), &length), length, 16);
        // Each size is 16 bytes less than for the DUKPT key, whose second step also takes a KSN.
        Buffer second(single ? 32 : 48);
        CheckPacket(LoadMasterCMD2(transport.data(), single, input.Int32(), key.data(),
                                   reply.data(), second.data(), &length),
                    length, second.size());
        Buffer key_reply(input.Bytes(22)), check_reply(input.Bytes(14));
        FUZZ_CHECK(LoadMasterCMD3(key_reply.data(), check_reply.data()) <= 1);
        break;
      }
      case 2: {  // BDK
        // This load has no single-length variant: |single| is ignored, the key is 16 bytes and the
        // second packet 48.
        Buffer key(input.Bytes(16)), reply(input.Bytes(30)), first(16), second(48);
        CheckPacket(LoadBDKCMD1(transport.data(), first.data(), &length), length, 16);
        CheckPacket(LoadBDKCMD2(transport.data(), key.data(), reply.data(), second.data(), &length),
                    length, 48);
        Buffer key_reply(input.Bytes(22)), check_reply(input.Bytes(14));
        FUZZ_CHECK(LoadBDKCMD3(key_reply.data(), check_reply.data()) <= 1);
        break;
      }
      case 3: {  // administrative DUKPT key
        Buffer ksn8(input.Bytes(8)), key(input.Bytes(16)), reply(input.Bytes(30)), first(16);
        CheckPacket(LoadAdminDukptCMD1(transport.data(), first.data(), &length), length, 16);
        Buffer second(64);
        CheckPacket(LoadAdminDukptCMD2(transport.data(), ksn8.data(), key.data(), reply.data(),
                                       second.data(), &length),
                    length, 64);
        Buffer key_reply(input.Bytes(22)), check_reply(input.Bytes(14));
        FUZZ_CHECK(LoadAdminDukptCMD3(key_reply.data(), check_reply.data()) <= 1);
        break;
      }
      // A single command with no reply to process, so only its packet is checked.
      case 4: {
        Buffer stop(16);
        CheckPacket(StopMastorKey(transport.data(), stop.data(), &length), length, 16);
        break;
      }
      case 5: {  // initial DUKPT key load, texts of any length
        Text ksn(input.Text()), bdk(input.Text());
        // The output sizes are fixed while the texts vary, so a long text must not make the call
        // write more.
        Buffer status(15), ksn_packet(35), key_packet(59);
        FUZZ_CHECK(LoadDukptKey(ksn.c_str(), bdk.c_str(), status.data(), ksn_packet.data(),
                                key_packet.data()) <= 1);
        break;
      }
      default: {
        Text key(input.Text());
        Buffer status(15), key_packet(59);
        FUZZ_CHECK(
            LoadMasterKeyVask(input.Int32(), key.c_str(), status.data(), key_packet.data()) <= 1);
        break;
      }
    }
  }
  return 0;
}
