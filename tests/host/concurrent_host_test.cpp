// A threaded host: eight threads call a mix of exports that keep no state
// (DUKPT PIN and data keys from byte BDKs, MACs, codecs, library ciphers)
// and exports that read or write module state (the text-BDK data calls, the
// initial-key loads, inject and the three-step loads, the activation
// answers, the message handler) thousands of times. Every result must equal
// the answer the same call gives on one thread. Built with ThreadSanitizer,
// the run also shows that no two calls touch the same memory unguarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecryptDLL.h"
#include "host_harness.h"

namespace host_test {
namespace {

namespace ref = decryptdll::test::reference;
using decryptdll::test::RandomBytes;
using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 2500;
// One call in this many is a key load or an activation request, which pause
// 100-200 ms each.
constexpr int kPausingEvery = 160;

// Appends a result code and output bytes to one observation of a call.
void Append(Bytes& observed, const uint8_t* bytes, std::size_t length) {
  observed.insert(observed.end(), bytes, bytes + length);
}

// Counts operator messages from any thread and answers OK.
std::atomic<int> g_messages{0};
int DECRYPTDLL_CALL CountMessage(void*, const char*, const char*, unsigned) {
  g_messages.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// A 10-byte KSN with a counter of |counter|.
Bytes KsnWithCounter(Bytes ksn, uint32_t counter) {
  ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((counter >> 16) & 0x1F));
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
  return ksn;
}

// One call with fixed arguments; it answers what the host observes (result
// and outputs), the same on every run if the library is sound.
struct Call {
  std::string name;
  bool stateful;
  bool pausing;
  std::function<Bytes()> run;
  Bytes expected;
  bool shows_message = false;
};

class ConcurrentHost : public ::testing::Test {
 protected:
  void SetUp() override { DecryptDLL_SetMessageHandler(&CountMessage, nullptr); }
  void TearDown() override { DecryptDLL_SetMessageHandler(nullptr, nullptr); }

  void Add(std::string name, bool stateful, bool pausing, std::function<Bytes()> run) {
    calls_.push_back({std::move(name), stateful, pausing, std::move(run), {}, false});
  }
  void AddStatelessCalls();
  void AddTextBdkCalls();
  void AddKeyLoadCalls();
  void AddActivationCalls();

  std::vector<Call> calls_;
  // The fixed inputs of inject and of the devices' answers: every inject of
  // the run records the same check values, so every third step has one
  // answer.
  Bytes transport_key_ = RandomBytes(16);
  Bytes inject_bdk_ = RandomBytes(16);
  Bytes inject_ksn_ = KsnWithCounter(RandomBytes(10), 7);
};

void ConcurrentHost::AddStatelessCalls() {
  for (int i = 0; i < 4; ++i) {
    const Bytes bdk = RandomBytes(16);
    const Bytes ksn = KsnWithCounter(RandomBytes(10), 1 + i * 37);
    const Bytes data = RandomBytes(32);
    Add("Data_DecryptDLL", false, false, [=] {
      Bytes buffer = data;
      Bytes observed{Data_DecryptDLL(1, ksn.data(), bdk.data(), buffer.data(),
                                     static_cast<uint32_t>(buffer.size()))};
      Append(observed, buffer.data(), buffer.size());
      return observed;
    });
    Add("PIN_DecryptDLL", false, false, [=] {
      Bytes buffer(data.begin(), data.begin() + 8);
      Bytes observed{PIN_DecryptDLL(1, ksn.data(), bdk.data(), buffer.data(), 8)};
      Append(observed, buffer.data(), buffer.size());
      return observed;
    });
    Add("CatchCurrentKey", false, false, [=] {
      std::array<uint8_t, 16> key{};
      Bytes observed{CatchCurrentKey(0, ksn.data(), bdk.data(), key.data())};
      Append(observed, key.data(), key.size());
      return observed;
    });
    const std::string ksn_text = ToHex(ksn);
    const std::string bdk_text = ToHex(bdk);
    const std::string message = ToHex(data);
    Add("MacDataAlgrithm", false, false, [=] {
      std::array<uint8_t, 32> mac{};
      uint32_t mac_length = 0;
      const int32_t result =
          MacDataAlgrithm(ksn_text.c_str(), static_cast<int32_t>(ksn_text.size()), bdk_text.c_str(),
                          static_cast<int32_t>(bdk_text.size()), message.c_str(),
                          static_cast<int32_t>(message.size()), mac.data(), &mac_length);
      Bytes observed{static_cast<uint8_t>(result), static_cast<uint8_t>(mac_length)};
      Append(observed, mac.data(), mac.size());
      return observed;
    });
    Add("EncodeTo64FromBits", false, false, [=] {
      std::array<char, 4 * 11 + 1> text{};
      Bytes observed{EncodeTo64FromBits(text.data(), data.data(), 32)};
      Append(observed, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      return observed;
    });
    Add("AES_Decrypt", false, false, [=] {
      Bytes out(data.size(), 0);
      Bytes observed{static_cast<uint8_t>(AES_Decrypt(data.data(), out.data(), bdk.data(), 32))};
      Append(observed, out.data(), out.size());
      return observed;
    });
  }
}

void ConcurrentHost::AddTextBdkCalls() {
  for (int i = 0; i < 6; ++i) {
    const Bytes bdk = RandomBytes(16);
    const std::string bdk_text = ToHex(bdk);
    const Bytes ksn = KsnWithCounter(RandomBytes(10), 1 + i * 1001);
    const Bytes iv = RandomBytes(16);
    const Bytes data = RandomBytes(64);
    const int32_t cipher_type = 1 + i % 2;
    Add("DecryptDLL", true, false, [=] {
      Bytes buffer = data;
      Bytes observed{
          DecryptDLL(cipher_type, bdk_text.c_str(), ksn.data(), 40, buffer.data(), iv.data())};
      Append(observed, buffer.data(), buffer.size());
      return observed;
    });
    Add("EncryptDLL", true, false, [=] {
      Bytes buffer = data;
      Bytes observed{
          EncryptDLL(cipher_type, bdk_text.c_str(), ksn.data(), 40, buffer.data(), iv.data())};
      Append(observed, buffer.data(), buffer.size());
      return observed;
    });
  }
}

void ConcurrentHost::AddKeyLoadCalls() {
  // The initial-key load records the check value of its KSN where inject
  // records its own: both use the KSN of inject, counter cleared, so that
  // the third steps have one answer whichever ran last.
  const std::string ksn_text = ToHex(KsnWithCounter(inject_ksn_, 0).data(), 8);
  for (int i = 0; i < 3; ++i) {
    const std::string bdk_text = ToHex(RandomBytes(16));
    Add("LoadDukptKey", true, true, [=] {
      std::array<uint8_t, 15> status{};
      std::array<uint8_t, 35> ksn_packet{};
      std::array<uint8_t, 59> key_packet{};
      Bytes observed{LoadDukptKey(ksn_text.c_str(), bdk_text.c_str(), status.data(),
                                  ksn_packet.data(), key_packet.data())};
      Append(observed, status.data(), status.size());
      Append(observed, ksn_packet.data(), ksn_packet.size());
      Append(observed, key_packet.data(), key_packet.size());
      return observed;
    });
    const std::string key_text = ToHex(RandomBytes(14));
    Add("LoadMasterKeyVask", true, true, [=] {
      std::array<uint8_t, 15> status{};
      std::array<uint8_t, 59> key_packet{};
      Bytes observed{
          LoadMasterKeyVask(0x1234 + i, key_text.c_str(), status.data(), key_packet.data())};
      Append(observed, status.data(), status.size());
      Append(observed, key_packet.data(), key_packet.size());
      return observed;
    });
  }

  Add("inject", true, false, [this] {
    Bytes ksn = inject_ksn_;
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 10> ksn_out{};
    Bytes observed{inject(0, 0, 0, inject_bdk_.data(), ksn.data(), key.data(), ksn_out.data())};
    Append(observed, key.data(), key.size());
    Append(observed, ksn_out.data(), ksn_out.size());
    return observed;
  });

  // The device's reply to a first step: a command key under the transport
  // key. The second steps recover it and keep nothing; the packets depend
  // only on the call.
  const Bytes command_key = RandomBytes(16);
  Bytes reply(30, 0x11);
  Bytes reply_plain = command_key;
  reply_plain.resize(24, 0xEE);
  const Bytes under_transport = ref::TdesCbc(transport_key_, Bytes(8, 0), reply_plain, true);
  std::copy(under_transport.begin(), under_transport.end(), reply.begin() + 6);
  const Bytes load_key = RandomBytes(16);
  const Bytes load_ksn = RandomBytes(8);
  auto second_step = [](uint8_t result, const std::array<uint8_t, 64>& packet, int32_t length) {
    Bytes observed{result, static_cast<uint8_t>(length)};
    Append(observed, packet.data(), packet.size());
    return observed;
  };
  Add("LoadDukptCMD2", false, false, [=, this] {
    std::array<uint8_t, 64> packet{};
    int32_t length = 0;
    const uint8_t result = LoadDukptCMD2(transport_key_.data(), 0, load_ksn.data(), load_key.data(),
                                         reply.data(), packet.data(), &length);
    return second_step(result, packet, length);
  });
  Add("LoadMasterCMD2", false, false, [=, this] {
    std::array<uint8_t, 64> packet{};
    int32_t length = 0;
    const uint8_t result = LoadMasterCMD2(transport_key_.data(), 0, 3, load_key.data(),
                                          reply.data(), packet.data(), &length);
    return second_step(result, packet, length);
  });
  Add("LoadBDKCMD2", false, false, [=, this] {
    std::array<uint8_t, 64> packet{};
    int32_t length = 0;
    const uint8_t result =
        LoadBDKCMD2(transport_key_.data(), load_key.data(), reply.data(), packet.data(), &length);
    return second_step(result, packet, length);
  });
  Add("LoadAdminDukptCMD2", false, false, [=, this] {
    std::array<uint8_t, 64> packet{};
    int32_t length = 0;
    const uint8_t result =
        LoadAdminDukptCMD2(transport_key_.data(), load_ksn.data(), load_key.data(), reply.data(),
                           packet.data(), &length);
    return second_step(result, packet, length);
  });

  // The device's answers to the third step: the check values of the key and
  // KSN that inject records, under a command key sent in clear.
  const Bytes ksn_cleared = KsnWithCounter(inject_ksn_, 0);
  const Bytes ipek = ref::Ipek(inject_bdk_, ksn_cleared);
  const Bytes ksn_check = ref::DesKcv(Bytes(ksn_cleared.begin(), ksn_cleared.begin() + 8));
  const Bytes key_check = ref::TdesKcv(ipek);
  const Bytes answer_key = RandomBytes(16);
  auto answer = [&](const Bytes& check_values) {
    std::pair<std::array<uint8_t, 22>, std::array<uint8_t, 14>> replies{};
    std::copy(answer_key.begin(), answer_key.end(), replies.first.begin() + 6);
    Bytes plain = check_values;
    plain.resize(8, 0);
    const Bytes encrypted = ref::TdesCbc(answer_key, Bytes(8, 0), plain, true);
    std::copy(encrypted.begin(), encrypted.end(), replies.second.begin() + 6);
    return replies;
  };
  Bytes dukpt_values = ksn_check;
  dukpt_values.insert(dukpt_values.end(), key_check.begin(), key_check.end());
  const auto dukpt_answer = answer(dukpt_values);
  const auto master_answer = answer(key_check);
  const auto wrong_answer = answer(RandomBytes(6));
  Add("LoadDukptCMD3 (matching)", true, false,
      [=] { return Bytes{LoadDukptCMD3(dukpt_answer.first.data(), dukpt_answer.second.data())}; });
  Add("LoadAdminDukptCMD3 (matching)", true, false, [=] {
    return Bytes{LoadAdminDukptCMD3(dukpt_answer.first.data(), dukpt_answer.second.data())};
  });
  Add("LoadMasterCMD3 (matching)", true, false, [=] {
    return Bytes{LoadMasterCMD3(master_answer.first.data(), master_answer.second.data())};
  });
  Add("LoadBDKCMD3 (wrong)", true, false,
      [=] { return Bytes{LoadBDKCMD3(wrong_answer.first.data(), wrong_answer.second.data())}; });
}

void ConcurrentHost::AddActivationCalls() {
  // Every request of the run is the same, so the kept challenge the answers
  // read is always this one.
  const Bytes request = [] {
    Bytes r = RandomBytes(26);
    r[9] |= 1;  // a non-zero counter
    return r;
  }();
  const std::string bdk_text = ToHex(RandomBytes(16));
  Add("ActAuth", true, true, [=] { return Bytes{ActAuth(request.data(), bdk_text.c_str(), 1)}; });
  // A bad cipher type is refused with a message before any state is read.
  Add("ActAuth (type 3)", true, false,
      [=] { return Bytes{ActAuth(request.data(), bdk_text.c_str(), 3)}; });
  for (int32_t type : {1, 2}) {
    Add("ActRply", true, false, [=] {
      std::array<uint8_t, 22> out{};
      Bytes observed{ActRply(bdk_text.c_str(), type, out.data())};
      Append(observed, out.data(), out.size());
      return observed;
    });
    Add("DEACTRPLY", true, false, [=] {
      std::array<uint8_t, 14> tdes{};
      std::array<uint8_t, 22> aes{};
      Bytes observed{DEACTRPLY(bdk_text.c_str(), type, tdes.data(), aes.data())};
      Append(observed, tdes.data(), tdes.size());
      Append(observed, aes.data(), aes.size());
      return observed;
    });
  }
  Add("DecryptDLL_SetMessageHandler", true, false, [] {
    DecryptDLL_SetMessageHandler(&CountMessage, nullptr);
    return Bytes{1};
  });
}

// The ciphertext block of a first-step or stop packet (bytes 5-12), in hex.
std::string PacketBlock(const std::array<uint8_t, 16>& packet) {
  return ToHex(packet.data() + 5, 8);
}

TEST_F(ConcurrentHost, EightThreadsGetTheSingleThreadedAnswers) {
  AddStatelessCalls();
  AddTextBdkCalls();
  AddKeyLoadCalls();
  AddActivationCalls();

  // The answers on one thread. The activation answers need the request
  // kept first, and the third steps the check values of inject.
  for (Call& call : calls_) {
    if (call.name == "ActAuth" || call.name == "inject") call.run();
  }
  for (Call& call : calls_) call.expected = call.run();
  // ActAuth shows a message for a bad cipher type and for a challenge that
  // does not match the KSN.
  for (Call& call : calls_) {
    call.shows_message = call.name.rfind("ActAuth", 0) == 0 &&
                         (call.expected == Bytes{3} || call.expected == Bytes{5});
  }
  for (const Call& call : calls_) {
    if (call.name.find("(matching)") != std::string::npos) {
      ASSERT_EQ(call.expected, Bytes{1}) << call.name;
    }
    if (call.name.find("(wrong)") != std::string::npos) {
      ASSERT_EQ(call.expected, Bytes{0}) << call.name;
    }
  }
  std::vector<std::size_t> quick;
  std::vector<std::size_t> pausing;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    (calls_[i].pausing ? pausing : quick).push_back(i);
  }

  // The first-step block chains from call to call whatever the thread: the
  // run must produce exactly the chain that starts at the block now kept.
  using FirstStepFn = uint8_t(DECRYPTDLL_CALL*)(const uint8_t*, uint8_t*, int32_t*);
  const FirstStepFn first_steps[] = {LoadDukptCMD1, LoadMasterCMD1, LoadBDKCMD1,
                                     LoadAdminDukptCMD1};
  std::array<uint8_t, 16> packet{};
  int32_t length = 0;
  ASSERT_EQ(LoadDukptCMD1(transport_key_.data(), packet.data(), &length), 1);
  const std::string first_start = PacketBlock(packet);
  ASSERT_EQ(StopMastorKey(transport_key_.data(), packet.data(), &length), 1);
  const std::string stop_start = PacketBlock(packet);

  const int messages_before = g_messages.load();
  std::atomic<int> mismatches{0};
  std::mutex merge;
  std::vector<std::string> first_blocks;
  std::vector<std::string> stop_blocks;
  std::map<std::string, int> counts;
  std::map<std::string, int> mismatched;
  std::atomic<int> expected_messages{0};
  std::atomic<int> stateful_calls{0};
  std::atomic<int> stateless_calls{0};

  auto worker = [&](int thread) {
    std::vector<std::string> my_first;
    std::vector<std::string> my_stop;
    std::map<std::string, int> my_counts;
    std::map<std::string, int> my_mismatched;
    int my_messages = 0;
    for (int i = 0; i < kCallsPerThread; ++i) {
      const int pick = i * 7 + thread * 13;
      if (i % 17 == thread % 17 || i % 23 == 5) {
        std::array<uint8_t, 16> p{};
        int32_t n = 0;
        if (i % 23 == 5) {
          if (StopMastorKey(transport_key_.data(), p.data(), &n) != 1 || n != 16) ++mismatches;
          my_stop.push_back(PacketBlock(p));
          ++my_counts["StopMastorKey"];
          ++stateful_calls;
        } else {
          const FirstStepFn step = first_steps[static_cast<std::size_t>(pick) % 4];
          if (step(transport_key_.data(), p.data(), &n) != 1 || n != 16) ++mismatches;
          my_first.push_back(PacketBlock(p));
          ++my_counts["first steps"];
          ++stateful_calls;
        }
        continue;
      }
      const bool pause = i % kPausingEvery == thread;
      const std::vector<std::size_t>& from = pause ? pausing : quick;
      const Call& call = calls_[from[static_cast<std::size_t>(pick) % from.size()]];
      if (call.run() != call.expected) {
        ++mismatches;
        ++my_mismatched[call.name];
      }
      ++my_counts[call.name];
      ++(call.stateful ? stateful_calls : stateless_calls);
      if (call.shows_message) ++my_messages;
    }
    expected_messages += my_messages;
    std::lock_guard<std::mutex> hold(merge);
    first_blocks.insert(first_blocks.end(), my_first.begin(), my_first.end());
    stop_blocks.insert(stop_blocks.end(), my_stop.begin(), my_stop.end());
    for (const auto& [name, count] : my_counts) counts[name] += count;
    for (const auto& [name, count] : my_mismatched) mismatched[name] += count;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(mismatches.load(), 0);
  for (const auto& [name, count] : mismatched) ADD_FAILURE() << name << ": " << count << " wrong";
  EXPECT_EQ(g_messages.load() - messages_before, expected_messages.load());

  auto expect_chain = [&](const std::string& start, std::vector<std::string> seen,
                          const char* what) {
    std::vector<std::string> chain;
    Bytes block = FromHex(start);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      block = ref::TdesEcb(transport_key_, block, true);
      chain.push_back(ToHex(block));
    }
    std::sort(chain.begin(), chain.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(seen == chain) << what << ": " << seen.size() << " blocks off the chain";
  };
  expect_chain(first_start, first_blocks, "first steps");
  expect_chain(stop_start, stop_blocks, "stop commands");

  int total = 0;
  for (const auto& [name, count] : counts) {
    total += count;
    std::printf("  %-32s %6d calls\n", name.c_str(), count);
  }
  std::printf("  %d threads, %d calls (%d to stateful exports, %d to stateless), %d mismatches\n",
              kThreads, total, stateful_calls.load(), stateless_calls.load(), mismatches.load());
  EXPECT_EQ(total, kThreads * kCallsPerThread);
}

}  // namespace
}  // namespace host_test
