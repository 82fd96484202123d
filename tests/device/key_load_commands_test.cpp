// The three-step key loads and the stop command, run against the simulated
// device: it decrypts what the library sends and answers as a device would.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "DecryptDLL.h"
#include "device/device_state.h"
#include "device/simulated_device.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"

namespace decryptdll::test {
namespace {

using FirstStepFn = uint8_t(DECRYPTDLL_CALL*)(const uint8_t*, uint8_t*, int32_t*);
using ThirdStepFn = uint8_t(DECRYPTDLL_CALL*)(const uint8_t*, const uint8_t*);

const Bytes kFirstBlock = FromHex("13FFFFFFFFFFFFFF");
const Bytes kStopBlock = FromHex("55FFFFFFFFFFFFFF");

class KeyLoadCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }

  Bytes transport_key_ = RandomBytes(16);
  SimulatedKeyLoadDevice device_{transport_key_};
};

TEST_F(KeyLoadCommandTest, FirstStepsShareAndChainOneBlock) {
  const FirstStepFn steps[] = {LoadDukptCMD1, LoadMasterCMD1, LoadBDKCMD1, LoadAdminDukptCMD1,
                               LoadMasterCMD1};
  Bytes expected_plain = kFirstBlock;  // the block at load
  Bytes previous_packet;
  for (FirstStepFn step : steps) {
    std::array<uint8_t, 16> packet{};
    int32_t length = 0;
    ASSERT_EQ(step(transport_key_.data(), packet.data(), &length), 1);
    ASSERT_EQ(length, 16);
    EXPECT_EQ(Hex(packet.data(), 3), "020A00");
    const auto plain = device_.ReadBlockCommand(packet.data(), packet.size());
    ASSERT_TRUE(plain);
    // Each call encrypts what the previous one left.
    EXPECT_EQ(Hex(*plain), Hex(expected_plain));
    const Bytes current(packet.begin(), packet.end());
    EXPECT_NE(current, previous_packet);
    expected_plain = Bytes(packet.begin() + 5, packet.begin() + 13);
    previous_packet = current;
  }
}

TEST_F(KeyLoadCommandTest, StopCommandChainsItsOwnBlock) {
  Bytes expected_plain = kStopBlock;
  for (int i = 0; i < 3; ++i) {
    std::array<uint8_t, 16> packet{};
    int32_t length = 0;
    ASSERT_EQ(StopMastorKey(transport_key_.data(), packet.data(), &length), 1);
    ASSERT_EQ(length, 16);
    const auto plain = device_.ReadBlockCommand(packet.data(), packet.size());
    ASSERT_TRUE(plain);
    EXPECT_EQ(Hex(*plain), Hex(expected_plain));
    expected_plain = Bytes(packet.begin() + 5, packet.begin() + 13);
  }
  // The first-step block is a different one and is untouched.
  EXPECT_EQ(CopyModuleState().cmd1_block, Hex(kFirstBlock));
}

// One complete load: inject, the three steps, the device's answer built from
// what it received.
struct LoadCase {
  const char* name;
  enum Family { kDukpt, kMaster, kBdk, kAdmin } family;
  bool single;
  int32_t key_slot;
  std::size_t packet_length;
  const char* header;  // payload bytes 0-3
};

class ThreeStepLoadTest : public KeyLoadCommandTest,
                          public ::testing::WithParamInterface<LoadCase> {
 protected:
  struct Sent {
    SimulatedKeyLoadDevice::KeyPayload payload;
    Bytes check_values;  // what the device sends back in step 3
  };

  // Runs inject and steps 1 and 2; returns what the device decoded.
  std::optional<Sent> RunFirstTwoSteps(const LoadCase& c) {
    const bool dukpt = c.family == LoadCase::kDukpt || c.family == LoadCase::kAdmin;
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 10> ksn_out{};
    Bytes ksn = RandomBytes(10);
    if (dukpt) {
      const Bytes bdk = RandomBytes(16);
      inject(0, c.single ? 1 : 0, 0, bdk.data(), ksn.data(), key.data(), ksn_out.data());
    } else {
      const Bytes given = RandomBytes(16);
      inject(1, c.single ? 1 : 0, 0, given.data(), ksn.data(), key.data(), ksn_out.data());
    }

    std::array<uint8_t, 16> first{};
    int32_t length = 0;
    const FirstStepFn first_steps[] = {LoadDukptCMD1, LoadMasterCMD1, LoadBDKCMD1,
                                       LoadAdminDukptCMD1};
    EXPECT_EQ(first_steps[c.family](transport_key_.data(), first.data(), &length), 1);
    if (!device_.ReadBlockCommand(first.data(), first.size())) return std::nullopt;

    const auto reply = device_.ReplyWithCommandKey();
    std::array<uint8_t, 64> packet{};
    packet.fill(0xEE);
    length = 0;
    uint8_t result = 0;
    switch (c.family) {
      case LoadCase::kDukpt:
        result = LoadDukptCMD2(transport_key_.data(), c.single ? 7 : 0, ksn_out.data(), key.data(),
                               reply.data(), packet.data(), &length);
        break;
      case LoadCase::kMaster:
        result = LoadMasterCMD2(transport_key_.data(), c.single ? 1 : 0, c.key_slot, key.data(),
                                reply.data(), packet.data(), &length);
        break;
      case LoadCase::kBdk:
        result =
            LoadBDKCMD2(transport_key_.data(), key.data(), reply.data(), packet.data(), &length);
        break;
      case LoadCase::kAdmin:
        result = LoadAdminDukptCMD2(transport_key_.data(), ksn_out.data(), key.data(), reply.data(),
                                    packet.data(), &length);
        break;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(static_cast<std::size_t>(length), c.packet_length);
    if (c.packet_length < packet.size()) {
      EXPECT_EQ(packet[c.packet_length], 0xEE);
    }
    // The device reads the packet under its own command key: the library
    // recovered that key from the reply (it keeps no copy once the call ends).
    const std::size_t key_bytes = c.single ? 8 : 16;
    auto payload =
        device_.ReadKeyPacket(packet.data(), static_cast<std::size_t>(length), dukpt, key_bytes);
    if (!payload) return std::nullopt;
    EXPECT_EQ(Hex(payload->header), c.header);
    EXPECT_EQ(Hex(payload->key), Hex(key.data(), key_bytes));
    if (dukpt) {
      EXPECT_EQ(Hex(payload->ksn), Hex(ksn_out.data(), 8));
    }

    // The device's check values of what it received.
    Sent sent{*payload, Bytes(8, 0)};
    const Bytes key_check =
        key_bytes == 8 ? reference::DesKcv(payload->key) : reference::TdesKcv(payload->key);
    if (dukpt) {
      const Bytes ksn_check = reference::DesKcv(payload->ksn);
      std::copy(ksn_check.begin(), ksn_check.end(), sent.check_values.begin());
      std::copy(key_check.begin(), key_check.end(), sent.check_values.begin() + 3);
    } else {
      std::copy(key_check.begin(), key_check.end(), sent.check_values.begin());
    }
    return sent;
  }

  uint8_t ThirdStep(const LoadCase& c, const Bytes& check_values) {
    const ThirdStepFn steps[] = {LoadDukptCMD3, LoadMasterCMD3, LoadBDKCMD3, LoadAdminDukptCMD3};
    const auto answer = device_.AnswerWithCheckValues(check_values);
    return steps[c.family](answer.key_reply.data(), answer.check_reply.data());
  }
};

TEST_P(ThreeStepLoadTest, DeviceReceivesTheKeyAndItsAnswerIsAccepted) {
  const LoadCase& c = GetParam();
  const auto sent = RunFirstTwoSteps(c);
  ASSERT_TRUE(sent);
  EXPECT_EQ(ThirdStep(c, sent->check_values), 1);
  // Bytes after the compared check values are not read.
  Bytes tail = sent->check_values;
  tail[7] ^= 0x5A;
  tail[6] ^= 0xA5;
  EXPECT_EQ(ThirdStep(c, tail), 1);
}

TEST_P(ThreeStepLoadTest, AnswerWithAWrongCheckValueByteIsRejected) {
  const LoadCase& c = GetParam();
  const auto sent = RunFirstTwoSteps(c);
  ASSERT_TRUE(sent);
  const bool dukpt = c.family == LoadCase::kDukpt || c.family == LoadCase::kAdmin;
  const std::size_t compared = dukpt ? 6 : 3;
  for (std::size_t i = 0; i < compared; ++i) {
    Bytes wrong = sent->check_values;
    wrong[i] ^= 0x01;
    EXPECT_EQ(ThirdStep(c, wrong), 0) << "byte " << i;
  }
  if (!dukpt) {
    // Master and BDK loads read only bytes 0-2.
    Bytes other = sent->check_values;
    for (std::size_t i = 3; i < 8; ++i) other[i] ^= 0xFF;
    EXPECT_EQ(ThirdStep(c, other), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, ThreeStepLoadTest,
    ::testing::Values(
        LoadCase{"dukpt_double", LoadCase::kDukpt, false, 0, 64, "0A350000"},
        LoadCase{"dukpt_single", LoadCase::kDukpt, true, 0, 48, "0A0B0000"},
        LoadCase{"master_double_slot_0102", LoadCase::kMaster, false, 0x0102, 48, "0A280102"},
        LoadCase{"master_single_slot_FF", LoadCase::kMaster, true, 0xFF, 32, "0A0000FF"},
        LoadCase{"bdk", LoadCase::kBdk, false, 0, 48, "0A290000"},
        LoadCase{"admin_dukpt", LoadCase::kAdmin, false, 0, 64, "0A340000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyLoadCommandTest, SecondStepFrameLengthBytes) {
  const auto reply = device_.ReplyWithCommandKey();
  const Bytes ksn = RandomBytes(8);
  const Bytes key = RandomBytes(16);
  std::array<uint8_t, 64> packet{};
  int32_t length = 0;
  ASSERT_EQ(LoadDukptCMD2(transport_key_.data(), 0, ksn.data(), key.data(), reply.data(),
                          packet.data(), &length),
            1);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(Hex(packet.data(), 5), "023A004646");
  ASSERT_EQ(LoadDukptCMD2(transport_key_.data(), 1, ksn.data(), key.data(), reply.data(),
                          packet.data(), &length),
            1);
  EXPECT_EQ(length, 48);
  EXPECT_EQ(Hex(packet.data(), 5), "022A004646");
}

TEST_F(KeyLoadCommandTest, ZeroCheckValuesPassAnAllZeroAnswerAfterLoad) {
  // No inject or LoadDukptKey since load: both check values are zero.
  const ThirdStepFn steps[] = {LoadDukptCMD3, LoadMasterCMD3, LoadBDKCMD3, LoadAdminDukptCMD3};
  for (ThirdStepFn step : steps) {
    const auto answer = device_.AnswerWithCheckValues(Bytes(8, 0));
    EXPECT_EQ(step(answer.key_reply.data(), answer.check_reply.data()), 1);
    const auto other = device_.AnswerWithCheckValues(FromHex("0000010000000000"));
    EXPECT_EQ(step(other.key_reply.data(), other.check_reply.data()), 0);
  }
}

TEST_F(KeyLoadCommandTest, MasterAnswerPassesMasterButNotDukptCheck) {
  // A master key is injected after a deriving inject: the DUKPT third step
  // also wants the KSN check value in bytes 0-2.
  Bytes ksn = RandomBytes(10);
  const Bytes bdk = RandomBytes(16);
  std::array<uint8_t, 16> key{};
  std::array<uint8_t, 10> ksn_out{};
  inject(0, 0, 0, bdk.data(), ksn.data(), key.data(), ksn_out.data());
  const Bytes master = RandomBytes(16);
  inject(2, 0, 0, master.data(), ksn.data(), key.data(), ksn_out.data());

  Bytes values(8, 0);
  const Bytes key_check = reference::TdesKcv(master);
  std::copy(key_check.begin(), key_check.end(), values.begin());
  const auto answer = device_.AnswerWithCheckValues(values);
  EXPECT_EQ(LoadMasterCMD3(answer.key_reply.data(), answer.check_reply.data()), 1);
  EXPECT_EQ(LoadDukptCMD3(answer.key_reply.data(), answer.check_reply.data()), 0);

  // The DUKPT answer: the KSN check value of the earlier deriving call, then
  // the master key's.
  const Bytes ksn_check = reference::DesKcv(Bytes(ksn_out.begin(), ksn_out.begin() + 8));
  Bytes dukpt_values(8, 0);
  std::copy(ksn_check.begin(), ksn_check.end(), dukpt_values.begin());
  std::copy(key_check.begin(), key_check.end(), dukpt_values.begin() + 3);
  const auto dukpt_answer = device_.AnswerWithCheckValues(dukpt_values);
  EXPECT_EQ(LoadDukptCMD3(dukpt_answer.key_reply.data(), dukpt_answer.check_reply.data()), 1);
}

}  // namespace
}  // namespace decryptdll::test
