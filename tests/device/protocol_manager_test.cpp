// Framing of the injection packets: the text frame of the initial-key loads, the
// length-prefixed command frame and the check-value comparison.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "device/device.h"
#include "device/simulated_device.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll::test {
namespace {

class ProtocolManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }
};

TEST_F(ProtocolManagerTest, StatusPacketIsTheFixedRequest) {
  const auto vectors = LoadTestVectors("device/text_packets.txt");
  const TestVector* status = nullptr;
  for (const auto& v : vectors) {
    if (v.Get("Kind") == "status") status = &v;
  }
  ASSERT_NE(status, nullptr);
  std::array<uint8_t, 15> packet{};
  int32_t length = 0;
  BuildStatusPacket(packet.data(), length);
  EXPECT_EQ(length, 15);
  EXPECT_EQ(Hex(packet.data(), packet.size()), Hex(status->Bytes("Packet")));

  // The device reads the inner message FF 13 01 02 EF from it.
  const auto inner = DecodeTextPacket(packet.data(), packet.size());
  ASSERT_TRUE(inner);
  EXPECT_EQ(Hex(*inner), "FF130102EF");
}

struct LoadPacketCase {
  const char* name;
  int type;
  int32_t data_length;
  bool ksn_builder;
  uint8_t length_code;
  uint8_t type_code;
  int32_t packet_length;
};

class LoadPacketTest : public ProtocolManagerTest,
                       public ::testing::WithParamInterface<LoadPacketCase> {};

TEST_P(LoadPacketTest, DeviceDecodesTheDataAndCodes) {
  const LoadPacketCase& c = GetParam();
  // Bytes with letters in every nibble position show the digit case.
  const Bytes all = FromHex("ABCDEF0123456789FEDCBA9876543210");
  const Bytes data(all.begin(), all.begin() + c.data_length);
  std::array<uint8_t, kMaxTextPacketLength> packet{};
  int32_t length = c.data_length;
  const bool built = c.ksn_builder ? BuildKsnPacket(c.type, data.data(), packet.data(), length)
                                   : BuildKeyPacket(c.type, data.data(), packet.data(), length);
  ASSERT_TRUE(built);
  ASSERT_EQ(length, c.packet_length);
  const auto inner = DecodeTextPacket(packet.data(), static_cast<std::size_t>(length));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->size(), static_cast<std::size_t>(2 * c.data_length + 5));
  const auto message = ParseLoadMessage(*inner);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->length_code, c.length_code);
  EXPECT_EQ(message->type_code, c.type_code);
  EXPECT_EQ(message->digits, Hex(data));  // upper case, high digit first
}

INSTANTIATE_TEST_SUITE_P(
    Builders, LoadPacketTest,
    ::testing::Values(LoadPacketCase{"ksn_type5", 5, 8, true, 0x11, 0x32, 35},
                      LoadPacketCase{"ksn_type3", 3, 8, true, 0x11, 0x0F, 35},
                      LoadPacketCase{"key_type1_double", 1, 16, false, 0x21, 0x00, 59},
                      LoadPacketCase{"key_type2_double", 2, 16, false, 0x21, 0x28, 59},
                      LoadPacketCase{"key_type3_single", 3, 8, false, 0x11, 0x0F, 35},
                      LoadPacketCase{"key_type4_double", 4, 16, false, 0x21, 0x10, 59},
                      LoadPacketCase{"key_type5_single", 5, 8, false, 0x11, 0x32, 35},
                      LoadPacketCase{"key_type6_double", 6, 16, false, 0x21, 0x33, 59}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolManagerTest, BuildersRejectTypesAndLengthsOutsideTheirTables) {
  const Bytes data(16, 0x11);
  std::array<uint8_t, kMaxTextPacketLength> packet{};
  struct Case {
    bool ksn_builder;
    int type;
    int32_t length;
  };
  const Case cases[] = {{false, 0, 16}, {false, 7, 16}, {false, 2, 12},
                        {false, 2, 0},  {true, 6, 8},   {true, 5, 16}};
  for (const Case& c : cases) {
    packet.fill(0xA5);
    int32_t length = c.length;
    const bool built = c.ksn_builder ? BuildKsnPacket(c.type, data.data(), packet.data(), length)
                                     : BuildKeyPacket(c.type, data.data(), packet.data(), length);
    EXPECT_FALSE(built) << "type " << c.type << " length " << c.length;
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(packet[0], 0xA5) << "nothing written";
  }
}

TEST_F(ProtocolManagerTest, InjectionPacketStepStoresEachPacketInItsBuffer) {
  TextPackets packets;
  const Bytes ksn = FromHex("FFFF9876543210E0");
  const Bytes key = FromHex("6AC292FAA1315B4D858AB3A3D7D5933A");

  int32_t length = 0;
  BuildInjectionPacket(0, false, nullptr, length, packets);
  EXPECT_EQ(length, 15);
  length = 8;
  BuildInjectionPacket(kPacketTypeDukptKsn, false, ksn.data(), length, packets);
  EXPECT_EQ(length, 35);
  length = 16;
  BuildInjectionPacket(kPacketTypeDukptIpek, true, key.data(), length, packets);
  EXPECT_EQ(length, 59);

  std::array<uint8_t, kMaxTextPacketLength> expected{};
  int32_t expected_length = 0;
  BuildStatusPacket(expected.data(), expected_length);
  EXPECT_EQ(Hex(packets.status.data(), 15), Hex(expected.data(), 15));
  expected_length = 8;
  BuildKsnPacket(5, ksn.data(), expected.data(), expected_length);
  EXPECT_EQ(Hex(packets.ksn.data(), 35), Hex(expected.data(), 35));
  expected_length = 16;
  BuildKeyPacket(6, key.data(), expected.data(), expected_length);
  EXPECT_EQ(Hex(packets.key.data(), 59), Hex(expected.data(), 59));
}

TEST_F(ProtocolManagerTest, FrameCommandPacketKnownAnswers) {
  for (const auto& v : LoadTestVectors("device/command_frames.txt")) {
    SCOPED_TRACE(v.Where());
    Bytes payload;
    if (v.Has("Repeat")) {
      payload.assign(static_cast<std::size_t>(v.Int("Repeat")), v.Bytes("Byte")[0]);
    } else {
      payload = v.Bytes("Payload");
    }
    Bytes buffer = payload;
    buffer.resize(payload.size() + 6, 0xEE);
    const uint32_t length =
        FrameCommandPacket(buffer.data(), static_cast<uint32_t>(payload.size()));
    ASSERT_EQ(length, payload.size() + 6);
    if (v.Has("Trailer")) {
      const Bytes head = v.Bytes("Frame");
      const Bytes tail = v.Bytes("Trailer");
      EXPECT_EQ(Hex(buffer.data(), 3), Hex(head));
      EXPECT_EQ(Hex(buffer.data() + 3, payload.size()), Hex(payload));
      EXPECT_EQ(Hex(buffer.data() + 3 + payload.size(), 3), Hex(tail));
    } else {
      EXPECT_EQ(Hex(buffer), Hex(v.Bytes("Frame")));
    }
    // The simulated device accepts the frame and reads the payload back.
    const auto read = DecodeCommandFrame(buffer.data(), buffer.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, payload);
  }
}

TEST_F(ProtocolManagerTest, FrameCommandPacketOfRandomPayloads) {
  for (std::size_t size : {1u, 10u, 42u, 58u, 255u, 256u}) {
    const Bytes payload = RandomBytes(size);
    Bytes buffer = payload;
    buffer.resize(size + 6);
    FrameCommandPacket(buffer.data(), static_cast<uint32_t>(size));
    const auto read = DecodeCommandFrame(buffer.data(), buffer.size());
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(*read, payload);
  }
}

TEST_F(ProtocolManagerTest, CheckValuesMatchComparesThreeBytesOnly) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool match;
  };
  const Case cases[] = {
      {"equal", "A1B2C3D4", "A1B2C3D4", true},
      {"differ after byte 2", "A1B2C300", "A1B2C3FF", true},
      {"byte 0 differs", "A0B2C3D4", "A1B2C3D4", false},
      {"byte 1 differs", "A1B3C3D4", "A1B2C3D4", false},
      {"byte 2 differs, one bit", "A1B2C2D4", "A1B2C3D4", false},
  };
  for (const Case& c : cases) {
    const Bytes a = FromHex(c.a);
    const Bytes b = FromHex(c.b);
    EXPECT_EQ(CheckValuesMatch(a.data(), b.data()), c.match) << c.name;
  }
}

}  // namespace
}  // namespace decryptdll::test
