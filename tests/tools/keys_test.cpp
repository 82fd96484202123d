// decryptdll ipek, key, ksn and kcv: the ANSI X9.24-1 and X9.24-3 published
// keys, the library's own AES DUKPT form against the independent reference,
// and the counter rules.
#include <gtest/gtest.h>

#include <string>

#include "support/openssl_reference.h"
#include "support/test_util.h"
#include "support/test_vectors.h"
#include "tool_runner.h"

namespace decryptdll::tool_test {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
namespace ref = test::reference;

std::string UsageOfVariant(long long variant) {
  switch (variant) {
    case 0:
      return "data";
    case 1:
      return "pin";
    case 2:
      return "mac";
  }
  return "";
}

TEST(ToolKeys, Ipek924_1) {
  for (const auto& vector : test::LoadTestVectors("dukpt/x9_24_1_ipek.txt")) {
    SCOPED_TRACE(vector.Where());
    const ToolRun run = RunTool({"ipek", "--bdk", vector.Get("Bdk"), "--ksn", vector.Get("Ksn")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), vector.Get("Ipek"));
    // The 16-digit initial key serial number gives the same key.
    EXPECT_EQ(
        RunTool({"ipek", "--bdk", vector.Get("Bdk"), "--ksn", vector.Get("Ksn").substr(0, 16)})
            .Line(),
        vector.Get("Ipek"));
  }
}

TEST(ToolKeys, WorkingKeys924_1) {
  int checked = 0;
  for (const auto& vector : test::LoadTestVectors("dukpt/x9_24_1_keys.txt")) {
    const std::string usage = UsageOfVariant(vector.Int("Variant"));
    if (usage.empty()) continue;  // the bare transaction key has no usage
    SCOPED_TRACE(vector.Where());
    const ToolRun run =
        RunTool({"key", "--bdk", vector.Get("Bdk"), "--ksn", vector.Get("Ksn"), "--usage", usage});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Line(), vector.Get("Key"));
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

// The ANSI X9.24-3 supplement: the initial key and, per counter, the PIN,
// MAC-generation and data-encryption keys, with the standard derivation.
TEST(ToolKeys, WorkingKeys924_3Standard) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  ASSERT_FALSE(vectors.empty());
  const std::string bdk = vectors[0].Get("Bdk");
  const std::string id = vectors[0].Get("InitialKeyId");
  EXPECT_EQ(
      RunTool({"ipek", "--bdk", bdk, "--ksn", id + "00000001", "--derivation", "standard"}).Line(),
      vectors[0].Get("InitialKey"));
  int checked = 0;
  for (std::size_t i = 1; i < vectors.size(); ++i) {
    const auto& vector = vectors[i];
    if (!vector.Has("PinKey")) continue;
    SCOPED_TRACE(vector.Where());
    const std::string ksn = id + vector.Get("Counter");
    const auto key = [&](const char* usage) {
      const ToolRun run = RunTool(
          {"key", "--bdk", bdk, "--ksn", ksn, "--usage", usage, "--derivation", "standard"});
      EXPECT_EQ(run.status, 0) << run.err;
      return run.Line();
    };
    EXPECT_EQ(key("pin"), vector.Get("PinKey"));
    EXPECT_EQ(key("mac-generate"), vector.Get("MacKey"));
    EXPECT_EQ(key("data-encrypt"), vector.Get("DataKey"));
    ++checked;
  }
  EXPECT_EQ(checked, 8);
}

// The library's AES DUKPT keys (initial-key length field 0x0000, or the
// Triple-DES IPEK as initial key) against the independent reference.
TEST(ToolKeys, AesLibraryDerivationsMatchTheReference) {
  const struct {
    const char* usage;
    uint16_t indicator;
  } usages[] = {
      {"pin", ref::kAesPinUsage}, {"mac", ref::kAesMacBothUsage}, {"data", ref::kAesDataBothUsage}};
  for (int round = 0; round < 4; ++round) {
    const Bytes bdk = test::RandomBytes(16);
    Bytes ksn = test::RandomBytes(12);
    if (round == 0) ksn[8] = ksn[9] = ksn[10] = ksn[11] = 0;  // counter 0
    for (const auto& usage : usages) {
      SCOPED_TRACE(Hex(ksn) + " " + usage.usage);
      EXPECT_EQ(
          RunTool({"key", "--bdk", Hex(bdk), "--ksn", Hex(ksn), "--usage", usage.usage}).Line(),
          Hex(ref::AesWorkingKey(bdk, ksn, usage.indicator)));
      EXPECT_EQ(RunTool({"key", "--bdk", Hex(bdk), "--ksn", Hex(ksn), "--usage", usage.usage,
                         "--initial-key", "tdes"})
                    .Line(),
                Hex(ref::AesWorkingKeyFrom(ref::Ipek(bdk, ksn), ksn, usage.indicator)));
    }
    EXPECT_EQ(RunTool({"ipek", "--bdk", Hex(bdk), "--ksn", Hex(ksn)}).Line(),
              Hex(ref::AesInitialKey(bdk, ksn, 0x0000)));
  }
}

TEST(ToolKsn, NextSkipsCountersADeviceNeverUses) {
  const struct {
    const char* ksn;
    const char* next;
  } cases[] = {
      {"FFFF9876543210E00000", "FFFF9876543210E00001"},
      {"FFFF9876543210E00001", "FFFF9876543210E00002"},
      {"FFFF9876543210E003FF", "FFFF9876543210E00400"},  // ten one-bits
      {"FFFF9876543210EFFC00", "FFFF9876543210F00000"},  // 0x0FFC00 + 0x400
      {"123456789012345600000001", "123456789012345600000002"},
      {"12345678901234560000FFFF", "123456789012345600010000"},  // sixteen one-bits
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool({"ksn", "next", "--ksn", c.ksn});
    EXPECT_EQ(run.status, 0) << c.ksn << run.err;
    EXPECT_EQ(run.Line(), c.next) << c.ksn;
  }
  // The last counter of an initial key has no successor.
  const ToolRun last = RunTool({"ksn", "next", "--ksn", "FFFF9876543210FFF800"});
  EXPECT_EQ(last.status, 1);
  EXPECT_NE(last.err.find("used up"), std::string::npos) << last.err;
  EXPECT_EQ(last.out, "");
}

TEST(ToolKsn, CheckTellsValidityAndTransactionsLeft) {
  const struct {
    const char* ksn;
    bool valid;
    uint64_t remaining;
  } cases[] = {
      {"FFFF9876543210E00001", true, (1u << 20) - 2},  // 2^20 - 1 counters in all
      {"FFFF9876543210E00000", false, (1u << 20) - 1},
      {"FFFF9876543210E007FF", false, 1046529},  // eleven one-bits
      {"FFFF9876543210FFF800", true, 0},
      {"1234567890123456FFFF0000", true, 0},
      {"1234567890123456FFFF0001", false, 0},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool({"ksn", "check", "--ksn", c.ksn, "--json"});
    // The answer is printed either way; an invalid KSN is exit status 1.
    EXPECT_EQ(run.status, c.valid ? 0 : 1) << c.ksn << run.err;
    const auto json = run.Json();
    EXPECT_EQ(json.value("valid", !c.valid), c.valid) << c.ksn;
    EXPECT_EQ(json.value("remaining", uint64_t{12345}), c.remaining) << c.ksn;
  }
  const ToolRun plain = RunTool({"ksn", "check", "--ksn", "FFFF9876543210E00001"});
  EXPECT_EQ(plain.Lines().front(), "valid: yes");
}

TEST(ToolKcv, PublishedValueAndOpenSsl) {
  EXPECT_EQ(RunTool({"kcv", "--key", kBdk}).Line(), "08D7B4");
  for (int round = 0; round < 8; ++round) {
    const Bytes key16 = test::RandomBytes(16);
    const Bytes key8 = test::RandomBytes(8);
    EXPECT_EQ(RunTool({"kcv", "--key", Hex(key16)}).Line(), Hex(ref::TdesKcv(key16)));
    EXPECT_EQ(RunTool({"kcv", "--key", Hex(key8)}).Line(), Hex(ref::DesKcv(key8)));
  }
}

}  // namespace
}  // namespace decryptdll::tool_test
