// The initial-key loads LoadDukptKey and LoadMasterKeyVask, checked by the
// simulated device decoding their packets.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "DecryptDLL.h"
#include "device/device.h"
#include "device/device_state.h"
#include "device/simulated_device.h"
#include "frame/module_lock.h"
#include "frame/settings.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "transaction/working_bdk.h"

namespace decryptdll::test {
namespace {

const Bytes kStatusPacket = FromHex("02 46 46 2F 78 4D 42 41 75 38 3D 0D 0A 03 6D");

class InitialKeyLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }

  std::vector<TestVector> Vectors(const std::string& kind) {
    std::vector<TestVector> out;
    for (auto& v : LoadTestVectors("device/text_packets.txt")) {
      if (v.Get("Kind") == kind) out.push_back(v);
    }
    return out;
  }
};

// Decodes a load packet with the simulated device.
std::optional<LoadMessage> ReadLoad(const uint8_t* packet, std::size_t length) {
  const auto inner = DecodeTextPacket(packet, length);
  if (!inner) return std::nullopt;
  return ParseLoadMessage(*inner);
}

TEST_F(InitialKeyLoadTest, DukptPacketsCarryKsnAndIpek) {
  for (const auto& v : Vectors("dukpt")) {
    SCOPED_TRACE(v.Where());
    std::array<uint8_t, 15> status{};
    std::array<uint8_t, 35> ksn_packet{};
    std::array<uint8_t, 59> key_packet{};
    MessageRecorder recorder;
    ASSERT_EQ(LoadDukptKey(v.Get("KsnText").c_str(), v.Get("BdkText").c_str(), status.data(),
                           ksn_packet.data(), key_packet.data()),
              1);
    // The key-check confirmation shows nothing.
    EXPECT_TRUE(recorder.messages().empty());

    EXPECT_EQ(Hex(status.data(), status.size()), Hex(kStatusPacket));

    const auto ksn_message = ReadLoad(ksn_packet.data(), ksn_packet.size());
    ASSERT_TRUE(ksn_message);
    EXPECT_EQ(ksn_message->length_code, 0x11);
    EXPECT_EQ(ksn_message->type_code, 0x32);
    EXPECT_EQ(ksn_message->digits, v.Get("KsnDigits"));

    const auto key_message = ReadLoad(key_packet.data(), key_packet.size());
    ASSERT_TRUE(key_message);
    EXPECT_EQ(key_message->length_code, 0x21);
    EXPECT_EQ(key_message->type_code, 0x33);
    Bytes ksn10 = FromHex(v.Get("KsnDigits"));
    ksn10.resize(10, 0);
    const Bytes bdk = FromHex(v.Get("BdkText").substr(0, 32));
    // The published IPEK where the vector has one, the reference derivation
    // in every case.
    if (v.Has("IpekDigits")) {
      EXPECT_EQ(key_message->digits, v.Get("IpekDigits"));
    }
    EXPECT_EQ(key_message->digits, Hex(reference::Ipek(bdk, ksn10)));

    // Module state the later calls read: the 16 digits of the KSN text that
    // the generation decodes, none of the characters after them.
    EXPECT_EQ(CopyModuleState().ksn_text, v.Get("KsnText").substr(0, 16));
    // The caller's BDK text does not outlive the call.
    EXPECT_EQ(CopyModuleState().bdk_text, DECRYPTDLL_SETTING_DEFAULT_BDK);
    EXPECT_EQ(CopyModuleState().ksn_check_value, Hex(reference::DesKcv(v.Bytes("CheckValueKsn"))));
    EXPECT_EQ(CopyModuleState().working_bdk, Hex(bdk));
  }
}

TEST_F(InitialKeyLoadTest, DefaultKsnTextReachesTheKsnPacket) {
  std::array<uint8_t, 15> status{};
  std::array<uint8_t, 35> ksn_packet{};
  std::array<uint8_t, 59> key_packet{};
  const std::string ksn_text = CopyModuleState().ksn_text;
  ASSERT_EQ(ksn_text, "6299490125000000");
  ASSERT_EQ(LoadDukptKey(ksn_text.c_str(), DECRYPTDLL_SETTING_DEFAULT_BDK, status.data(),
                         ksn_packet.data(), key_packet.data()),
            1);
  const auto message = ReadLoad(ksn_packet.data(), ksn_packet.size());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->digits, "6299490125000000");
}

TEST_F(InitialKeyLoadTest, MasterKeyPacketCarriesPrefixAndKeyDigits) {
  for (const auto& v : Vectors("master")) {
    SCOPED_TRACE(v.Where());
    std::array<uint8_t, 15> status{};
    std::array<uint8_t, 59> key_packet{};
    MessageRecorder recorder;
    ASSERT_EQ(LoadMasterKeyVask(static_cast<int32_t>(v.Int("Prefix")), v.Get("KeyText").c_str(),
                                status.data(), key_packet.data()),
              1);
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(Hex(status.data(), status.size()), Hex(kStatusPacket));
    const auto message = ReadLoad(key_packet.data(), key_packet.size());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->length_code, 0x21);
    EXPECT_EQ(message->type_code, 0x28);
    EXPECT_EQ(message->digits, v.Get("KeyDigits"));
  }
}

TEST_F(InitialKeyLoadTest, MasterKeyLoadKeepsCheckValueAndWorkingBdk) {
  std::array<uint8_t, 15> status{};
  std::array<uint8_t, 35> ksn_packet{};
  std::array<uint8_t, 59> key_packet{};
  ASSERT_EQ(LoadDukptKey("FFFF9876543210E0", "0123456789ABCDEFFEDCBA9876543210", status.data(),
                         ksn_packet.data(), key_packet.data()),
            1);
  const std::string check_before = CopyModuleState().ksn_check_value;
  const std::string bdk_before = CopyModuleState().working_bdk;

  ASSERT_EQ(LoadMasterKeyVask(0x0102, "00112233445566778899AABBCCDDEEFF", status.data(),
                              key_packet.data()),
            1);
  EXPECT_EQ(CopyModuleState().ksn_check_value, check_before);
  EXPECT_EQ(CopyModuleState().working_bdk, bdk_before);
  EXPECT_EQ(CopyModuleState().bdk_text, DECRYPTDLL_SETTING_DEFAULT_BDK);
}

// A snapshot of everything the loads may change.
std::string InjectionSnapshot() {
  const ModuleStateCopy s = CopyModuleState();
  return s.ksn_text + "|" + s.bdk_text + "|" + s.ksn_check_value + s.key_check_value +
         s.cmd1_block + s.stop_block + s.working_bdk;
}

TEST_F(InitialKeyLoadTest, ShortTextsAndWidePrefixesAreRefused) {
  // A load first, so that the state holds something to keep.
  std::array<uint8_t, 15> status{};
  std::array<uint8_t, 35> ksn_packet{};
  std::array<uint8_t, 59> key_packet{};
  ASSERT_EQ(LoadDukptKey("FFFF9876543210E0", "0123456789ABCDEFFEDCBA9876543210", status.data(),
                         ksn_packet.data(), key_packet.data()),
            1);
  const std::string before = InjectionSnapshot();

  struct DukptCase {
    const char* name;
    const char* ksn;
    const char* bdk;
  };
  const DukptCase dukpt_cases[] = {
      {"KSN text of 15 characters", "FFFF9876543210E", "0123456789ABCDEFFEDCBA9876543210"},
      {"empty KSN text", "", "0123456789ABCDEFFEDCBA9876543210"},
      {"BDK text of 31 characters", "FFFF9876543210E0", "0123456789ABCDEFFEDCBA987654321"},
      {"null BDK text", "FFFF9876543210E0", nullptr},
  };
  for (const DukptCase& c : dukpt_cases) {
    status.fill(0xA5);
    ksn_packet.fill(0xA5);
    key_packet.fill(0xA5);
    EXPECT_EQ(LoadDukptKey(c.ksn, c.bdk, status.data(), ksn_packet.data(), key_packet.data()), 0)
        << c.name;
    EXPECT_EQ(status[0], 0xA5) << c.name;
    EXPECT_EQ(ksn_packet[0], 0xA5) << c.name;
    EXPECT_EQ(key_packet[0], 0xA5) << c.name;
    EXPECT_EQ(InjectionSnapshot(), before) << c.name;
  }

  struct MasterCase {
    const char* name;
    int32_t prefix;
    const char* key;
  };
  const MasterCase master_cases[] = {
      {"key text of 27 characters", 0x0102, "00112233445566778899AABBCCD"},
      {"prefix 65536", 0x10000, "00112233445566778899AABBCCDDEEFF"},
      {"prefix -1", -1, "00112233445566778899AABBCCDDEEFF"},
  };
  for (const MasterCase& c : master_cases) {
    status.fill(0xA5);
    key_packet.fill(0xA5);
    EXPECT_EQ(LoadMasterKeyVask(c.prefix, c.key, status.data(), key_packet.data()), 0) << c.name;
    EXPECT_EQ(status[0], 0xA5) << c.name;
    EXPECT_EQ(key_packet[0], 0xA5) << c.name;
    EXPECT_EQ(InjectionSnapshot(), before) << c.name;
  }
}

TEST_F(InitialKeyLoadTest, BdkTextToBytesUpperCasesAndUsesTheStrtolRules) {
  // 'zz' gives 0x00 and '1z' 0x01 under strtol; lower case decodes as upper.
  std::array<uint8_t, 4> out{};
  std::array<uint8_t, 4> first_four{};
  {
    const ModuleLock lock;
    const CallBdkText text(lock, "abZZ1z0F");
    BdkTextToBytes(lock, 8, out.data());
    // Only |digit_count| characters are read.
    first_four.fill(0xEE);
    BdkTextToBytes(lock, 4, first_four.data());
  }
  EXPECT_EQ(Hex(out.data(), out.size()), "AB00010F");
  EXPECT_EQ(Hex(first_four.data(), first_four.size()), "AB00EEEE");
  // The call's text is gone once it ends.
  EXPECT_EQ(CopyModuleState().bdk_text, DECRYPTDLL_SETTING_DEFAULT_BDK);
}

}  // namespace
}  // namespace decryptdll::test
