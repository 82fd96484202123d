// The activation handshake against the simulated device, which encrypts its
// challenge under the masked DUKPT data key and decrypts the answers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "device/device_state.h"
#include "device/simulated_device.h"
#include "frame/platform.h"
#include "frame/settings.h"
#include "frame/test_seam.h"
#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "transaction/working_bdk.h"

namespace decryptdll::test {
namespace {

const char* const kBdkText = "0123456789ABCDEFFEDCBA9876543210";
const Bytes kBdk = FromHex(kBdkText);

constexpr auto kChallengeMask = static_cast<uint8_t>(DECRYPTDLL_SETTING_CHALLENGE_KEY_MASK);
constexpr auto kAnswerMask = static_cast<uint8_t>(DECRYPTDLL_SETTING_ANSWER_KEY_MASK);

class ActivationTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ResetModuleStateForTests(); }
  void TearDown() override { ResetModuleStateForTests(); }

  static std::string ActivationSnapshot() {
    return CopyModuleState().activation_ksn + CopyModuleState().activation_block +
           CopyModuleState().working_bdk + "|" + CopyModuleState().bdk_text;
  }
};

TEST_F(ActivationTest, InitialChallengeBlockIsTheSetting) {
  EXPECT_EQ(CopyModuleState().activation_block, Hex(FromHex(DECRYPTDLL_SETTING_ACTIVATION_BLOCK)));
}

TEST_P(ActivationTest, HandshakeWithTheDevice) {
  const int cipher = GetParam();
  const char* const ksns[] = {"FFFF9876543210E00001", "FFFF9876543210E00012",
                              "FFFF9876543210E003FF", "0102030405060708A5C3"};
  for (const char* ksn_text : ksns) {
    SCOPED_TRACE(ksn_text);
    const Bytes ksn = FromHex(ksn_text);
    SimulatedActivationDevice device(kBdk, ksn, kChallengeMask, kAnswerMask);
    const Bytes challenge = device.MatchingChallenge();
    const Bytes request = device.Request(challenge, cipher);

    MessageRecorder recorder;
    ASSERT_EQ(ActAuth(request.data(), kBdkText, cipher), 1);
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(CopyModuleState().activation_ksn, Hex(ksn));
    EXPECT_EQ(CopyModuleState().activation_block, Hex(challenge));
    EXPECT_EQ(CopyModuleState().bdk_text,
              DECRYPTDLL_SETTING_DEFAULT_BDK);  // not kept past the call

    std::array<uint8_t, 22> answer{};
    ASSERT_EQ(ActRply(kBdkText, cipher, answer.data()), 1);
    const auto plain = device.ReadAnswer(answer.data(), answer.size(), 0x82, cipher);
    ASSERT_TRUE(plain);
    Bytes expected(16, 0xAA);
    std::copy_n(challenge.begin(), 6, expected.begin());
    expected[6] = 0x00;
    expected[7] = 0x00;
    EXPECT_EQ(Hex(*plain), Hex(expected));
    EXPECT_EQ(CopyModuleState().working_bdk, Hex(kBdk));

    std::array<uint8_t, 14> tdes_answer{};
    std::array<uint8_t, 22> aes_answer{};
    tdes_answer.fill(0xEE);
    aes_answer.fill(0xEE);
    ASSERT_EQ(DEACTRPLY(kBdkText, cipher, tdes_answer.data(), aes_answer.data()), 1);
    Bytes deactivation(challenge.begin() + 8, challenge.begin() + 15);
    deactivation.push_back(0x01);
    if (cipher == 1) {
      const auto read = device.ReadAnswer(tdes_answer.data(), tdes_answer.size(), 0x81, 1);
      ASSERT_TRUE(read);
      EXPECT_EQ(Hex(*read), Hex(deactivation));
      EXPECT_EQ(Hex(aes_answer.data(), aes_answer.size()), std::string(44, 'E'));
    } else {
      deactivation.insert(deactivation.end(), 8, 0x00);
      const auto read = device.ReadAnswer(aes_answer.data(), aes_answer.size(), 0x81, cipher);
      ASSERT_TRUE(read);
      EXPECT_EQ(Hex(*read), Hex(deactivation));
      EXPECT_EQ(Hex(tdes_answer.data(), tdes_answer.size()), std::string(28, 'E'));
    }
    // Answers do not change the kept challenge; they can be built again.
    std::array<uint8_t, 22> again{};
    ASSERT_EQ(ActRply(kBdkText, cipher, again.data()), 1);
    EXPECT_EQ(again, answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, ActivationTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Tdes" : "Aes"; });

// The 100 ms pause of ActAuth goes through the platform's sleep, which tests
// and fuzzers replace so that it does not slow them down.
std::vector<unsigned>& RecordedPauses() {
  static std::vector<unsigned> pauses;
  return pauses;
}

TEST_F(ActivationTest, PauseGoesToTheReplaceableSleep) {
  RecordedPauses().clear();
  test_seam::SetSleepFunction(
      [](unsigned milliseconds) { RecordedPauses().push_back(milliseconds); });
  SimulatedActivationDevice device(kBdk, FromHex("FFFF9876543210E00001"), kChallengeMask,
                                   kAnswerMask);
  const uint8_t result = ActAuth(device.Request(device.MatchingChallenge(), 1).data(), kBdkText, 1);
  test_seam::SetSleepFunction(nullptr);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(RecordedPauses(), std::vector<unsigned>{100});
}

TEST_F(ActivationTest, MaskedKeysOfCounterOne) {
  // The request and the answer by hand under the ANSI X9.24-1 data key of
  // counter 1, masked, without the simulated device.
  const Bytes ksn = FromHex("FFFF9876543210E00001");
  const Bytes key = reference::DataKey(kBdk, ksn);
  auto masked = [&](uint8_t mask) {
    Bytes k = key;
    for (uint8_t& b : k) b = static_cast<uint8_t>(b ^ mask);
    return k;
  };
  const Bytes challenge = FromHex("A1A2A3A4A5A60001B1B2B3B4B5B6B7B8");
  Bytes request = ksn;
  const Bytes encrypted = reference::TdesCbc(masked(kChallengeMask), Bytes(8, 0), challenge, true);
  request.insert(request.end(), encrypted.begin(), encrypted.end());
  ASSERT_EQ(ActAuth(request.data(), kBdkText, 1), 1);

  std::array<uint8_t, 22> answer{};
  ASSERT_EQ(ActRply(kBdkText, 1, answer.data()), 1);
  EXPECT_EQ(Hex(answer.data(), 4), "02538210");
  const Bytes plain = reference::TdesCbc(masked(kAnswerMask), Bytes(8, 0),
                                         Bytes(answer.begin() + 4, answer.begin() + 20), false);
  EXPECT_EQ(Hex(plain), "A1A2A3A4A5A60000AAAAAAAAAAAAAAAA");
}

TEST_F(ActivationTest, ChallengeWithoutTheCounterBytesIsRejected) {
  for (int cipher : {1, 2}) {
    for (std::size_t position : {6u, 7u}) {
      SCOPED_TRACE(std::to_string(cipher) + "/" + std::to_string(position));
      const Bytes ksn = FromHex("FFFF9876543210E00012");
      SimulatedActivationDevice device(kBdk, ksn, kChallengeMask, kAnswerMask);
      Bytes challenge = device.MatchingChallenge();
      challenge[position] ^= 0x01;
      MessageRecorder recorder;
      EXPECT_EQ(ActAuth(device.Request(challenge, cipher).data(), kBdkText, cipher), 5);
      ASSERT_EQ(recorder.texts(), std::vector<std::string>{"KSN does not match!"});
      EXPECT_EQ(recorder.messages()[0].type, 0u);
      // KSN and decrypted challenge stay for the answers.
      EXPECT_EQ(CopyModuleState().activation_ksn, Hex(ksn));
      EXPECT_EQ(CopyModuleState().activation_block, Hex(challenge));
    }
  }
}

TEST_F(ActivationTest, ChallengeUnderTheWrongKeyIsRejected) {
  const Bytes ksn = FromHex("FFFF9876543210E00012");
  // A mask that differs from the challenge-key mask whatever the build sets.
  const auto wrong_mask = static_cast<uint8_t>(kChallengeMask ^ 0xFF);
  SimulatedActivationDevice device(kBdk, ksn, wrong_mask, kAnswerMask);
  MessageRecorder recorder;
  // A decryption under the wrong key matches both counter bytes with chance
  // 1/65536; the challenge is fixed so that the test is repeatable.
  const Bytes challenge = FromHex("00112233445500120899AABBCCDDEEFF");
  const uint8_t result = ActAuth(device.Request(challenge, 1).data(), kBdkText, 1);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(recorder.texts(), std::vector<std::string>{"KSN does not match!"});
}

TEST_F(ActivationTest, WrongCipherTypeShowsTheErrorAndChangesNothing) {
  const std::string before = ActivationSnapshot();
  const Bytes request = RandomBytes(26);
  for (int32_t cipher : {0, 3, -1, 7}) {
    MessageRecorder recorder;
    EXPECT_EQ(ActAuth(request.data(), "FEDCBA98765432100123456789ABCDEF", cipher), 3) << cipher;
    ASSERT_EQ(recorder.texts(), std::vector<std::string>{"ENCRYPTED TYPE ERROR !"});
    EXPECT_EQ(recorder.messages()[0].type, 0u);  // OK button
    EXPECT_EQ(ActivationSnapshot(), before);
  }
}

TEST_F(ActivationTest, RequestAndAnswersDecodeTheBdkTextDifferently) {
  // ActAuth reads the pairs by strtol's rules ("0G" gives 0x00); the answers
  // use the lenient pair decoder ("0G" gives 0 * 16 + 16 = 0x10).
  const char* const text = "0123456789ABCDEFFEDCBA987654320G";
  const Bytes request_bdk = FromHex("0123456789ABCDEFFEDCBA9876543200");
  const Bytes answer_bdk = FromHex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes ksn = FromHex("FFFF9876543210E00005");
  SimulatedActivationDevice requester(request_bdk, ksn, kChallengeMask, kAnswerMask);
  SimulatedActivationDevice answerer(answer_bdk, ksn, kChallengeMask, kAnswerMask);
  const Bytes challenge = requester.MatchingChallenge();
  for (int cipher : {1, 2}) {
    SCOPED_TRACE(cipher);
    ASSERT_EQ(ActAuth(requester.Request(challenge, cipher).data(), text, cipher), 1);
    EXPECT_EQ(CopyModuleState().bdk_text, DECRYPTDLL_SETTING_DEFAULT_BDK);
    std::array<uint8_t, 22> answer{};
    ASSERT_EQ(ActRply(text, cipher, answer.data()), 1);
    EXPECT_EQ(CopyModuleState().working_bdk, Hex(answer_bdk));
    const auto plain = answerer.ReadAnswer(answer.data(), answer.size(), 0x82, cipher);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Hex(plain->data(), 6), Hex(challenge.data(), 6));
  }
}

TEST_F(ActivationTest, AnswerCipherTypesOtherThanOneAreAes) {
  const Bytes ksn = FromHex("FFFF9876543210E00007");
  SimulatedActivationDevice device(kBdk, ksn, kChallengeMask, kAnswerMask);
  ASSERT_EQ(ActAuth(device.Request(device.MatchingChallenge(), 2).data(), kBdkText, 2), 1);
  std::array<uint8_t, 22> aes{};
  std::array<uint8_t, 22> other{};
  ASSERT_EQ(ActRply(kBdkText, 2, aes.data()), 1);
  ASSERT_EQ(ActRply(kBdkText, 7, other.data()), 1);
  EXPECT_EQ(aes, other);
  std::array<uint8_t, 14> tdes{};
  std::array<uint8_t, 22> deact_aes{};
  std::array<uint8_t, 22> deact_other{};
  ASSERT_EQ(DEACTRPLY(kBdkText, 2, tdes.data(), deact_aes.data()), 1);
  ASSERT_EQ(DEACTRPLY(kBdkText, 0, tdes.data(), deact_other.data()), 1);
  EXPECT_EQ(deact_aes, deact_other);
}

TEST_F(ActivationTest, ShortBdkTextsAndCounterZeroAreRefused) {
  // A successful handshake first, so there is state to keep.
  const Bytes ksn = FromHex("FFFF9876543210E00003");
  SimulatedActivationDevice device(kBdk, ksn, kChallengeMask, kAnswerMask);
  ASSERT_EQ(ActAuth(device.Request(device.MatchingChallenge(), 1).data(), kBdkText, 1), 1);
  const std::string before = ActivationSnapshot();
  const char* const short_text = "0123456789ABCDEFFEDCBA987654321";  // 31 digits

  MessageRecorder recorder;
  const Bytes good_request = device.Request(device.MatchingChallenge(), 1);
  EXPECT_EQ(ActAuth(good_request.data(), short_text, 1), 0);
  EXPECT_EQ(ActAuth(good_request.data(), nullptr, 2), 0);
  SimulatedActivationDevice zero_device(kBdk, FromHex("FFFF9876543210E00000"), kChallengeMask,
                                        kAnswerMask);
  const Bytes zero_request = zero_device.Request(RandomBytes(16), 1);
  EXPECT_EQ(ActAuth(zero_request.data(), kBdkText, 1), 0);
  EXPECT_EQ(ActivationSnapshot(), before);

  std::array<uint8_t, 22> answer{};
  std::array<uint8_t, 14> tdes{};
  answer.fill(0xEE);
  tdes.fill(0xEE);
  EXPECT_EQ(ActRply(short_text, 1, answer.data()), 0);
  EXPECT_EQ(DEACTRPLY(short_text, 1, tdes.data(), answer.data()), 0);
  EXPECT_EQ(Hex(answer.data(), answer.size()), std::string(44, 'E'));
  EXPECT_EQ(Hex(tdes.data(), tdes.size()), std::string(28, 'E'));
  EXPECT_EQ(ActivationSnapshot(), before);
  EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(ActivationTest, AnswersBeforeAnyRequestAreRefused) {
  // Since load the kept KSN is zero: its counter has no key.
  std::array<uint8_t, 22> answer{};
  std::array<uint8_t, 14> tdes{};
  EXPECT_EQ(ActRply(kBdkText, 1, answer.data()), 0);
  EXPECT_EQ(DEACTRPLY(kBdkText, 2, tdes.data(), answer.data()), 0);
  EXPECT_EQ(CopyModuleState().working_bdk, std::string(32, '0'));
}

}  // namespace
}  // namespace decryptdll::test
