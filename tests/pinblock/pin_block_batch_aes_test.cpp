// ISO 9564-1 format 4 PIN blocks deciphered many at once under AES keys
// (DecipherAesPinBlocks): on a shuffled table of good blocks (enciphered by
// the OpenSSL reference under AES-128, -192 and -256 keys, PINs of 4 to 12
// digits, PANs of 2 to 19) and blocks the single path refuses (another key,
// another PAN, a PAN without its check digit, bad lengths, another format,
// a key of no AES length), each job's status and PIN equal what
// DecipherPinBlockJob gives and the reference's PIN; and the ANSI X9.24-3
// supplement's PIN blocks under keys derived by the batch derivation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dukpt/dukpt_batch.h"
#include "iso9564_reference.h"
#include "pinblock/pin_block_batch.h"
#include "support/test_util.h"
#include "support/test_vectors.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::FromHex;
using test::isoref::IsWiped;
using test::isoref::PinOf;

// A job with its inputs owned here; |pin| is the PIN the block holds when
// the job is one the single path deciphers.
struct Case {
  std::string name;
  PinKeyAlgorithm algorithm;
  Bytes key;
  PinBlockFormat format;
  Bytes block;
  std::string pan;
  std::string pin;
};

std::vector<Case> MixedCases(test::isoref::RandomInputs& random) {
  std::vector<Case> cases;
  for (int i = 0; i < 90; ++i) {
    const std::size_t key_length = 16 + 8 * static_cast<std::size_t>(i % 3);
    const Bytes key = random.RandomBytes(key_length);
    const std::string pin = random.Pin(), pan = random.Pan();
    const std::string field = test::isoref::PinFieldText(4, pin, random.FillText(4));
    const Bytes block = test::isoref::EncipherField(4, key, field, pan);
    const std::string size = "AES-" + std::to_string(8 * key_length);
    cases.push_back({size + " good " + std::to_string(i), PinKeyAlgorithm::kAes, key,
                     PinBlockFormat::k4, block, pan, pin});
    switch (i % 10) {
      case 0:
        cases.push_back({size + " another key", PinKeyAlgorithm::kAes,
                         random.RandomBytes(key_length), PinBlockFormat::k4, block, pan, ""});
        break;
      case 1:
        cases.push_back({size + " another PAN", PinKeyAlgorithm::kAes, key, PinBlockFormat::k4,
                         block, random.Pan(), ""});
        break;
      case 2:
        cases.push_back({size + " PAN without its check digit", PinKeyAlgorithm::kAes, key,
                         PinBlockFormat::k4, block, pan.substr(0, pan.size() - 1) + "x", ""});
        break;
      case 3:
        cases.push_back({size + " block of 15 bytes", PinKeyAlgorithm::kAes, key,
                         PinBlockFormat::k4, Bytes(block.begin(), block.end() - 1), pan, ""});
        break;
      case 4:
        cases.push_back({size + " block of 8 bytes", PinKeyAlgorithm::kAes, key, PinBlockFormat::k4,
                         Bytes(block.begin(), block.begin() + 8), pan, ""});
        break;
      case 5:
        cases.push_back({size + " format 0 under an AES key", PinKeyAlgorithm::kAes, key,
                         PinBlockFormat::k0, Bytes(block.begin(), block.begin() + 8), pan, ""});
        break;
      case 6:
        cases.push_back({size + " format 9", PinKeyAlgorithm::kAes, key,
                         static_cast<PinBlockFormat>(9), block, pan, ""});
        break;
      case 7:
        cases.push_back({"key of 20 bytes", PinKeyAlgorithm::kAes, random.RandomBytes(20),
                         PinBlockFormat::k4, block, pan, ""});
        break;
      case 8:
        cases.push_back(
            {"empty key", PinKeyAlgorithm::kAes, {}, PinBlockFormat::k4, block, pan, ""});
        break;
      default:
        cases.push_back(
            {size + " empty PAN", PinKeyAlgorithm::kAes, key, PinBlockFormat::k4, block, "", ""});
        break;
    }
  }
  return cases;
}

// Runs |cases| through DecipherAesPinBlocks and expects of each what the
// single decipherment gives; answers how many gave a PIN.
int ExpectBatchMatchesSingle(const std::vector<Case>& cases) {
  std::vector<PinBlockJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.algorithm, c.key, c.format, c.block, c.pan});
  std::vector<ClearPin> pins(cases.size());
  // Outputs that hold something before the call, which every refusal wipes.
  for (ClearPin& pin : pins) {
    pin.chars.fill('9');
    pin.length = 4;
  }
  std::vector<PinBlockStatus> statuses(cases.size(), PinBlockStatus::kRandomFailed);
  DecipherAesPinBlocks(jobs, pins, statuses);
  int deciphered = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ClearPin single;
    const PinBlockStatus expected = DecipherPinBlockJob(jobs[i], single);
    EXPECT_EQ(statuses[i], expected);
    EXPECT_EQ(PinOf(pins[i]), PinOf(single));
    if (expected == PinBlockStatus::kDone) {
      EXPECT_EQ(PinOf(pins[i]), cases[i].pin);
      ++deciphered;
    } else {
      EXPECT_TRUE(IsWiped(pins[i]));
    }
  }
  return deciphered;
}

TEST(DecipherAesPinBlocks, MixedBlocksMatchTheSingleDecipherment) {
  test::isoref::RandomInputs random(4242);
  std::vector<Case> cases = MixedCases(random);
  std::shuffle(cases.begin(), cases.end(), std::mt19937(99));
  // The 90 good blocks, and a wrong key or PAN that happened to give a
  // well-formed field (about one in 17 million) would show as a mismatch.
  EXPECT_EQ(ExpectBatchMatchesSingle(cases), 90);
  // In runs of every length up to two lane calls' worth, so that every
  // count of waiting lanes is deciphered at the end.
  for (std::size_t size = 1; size <= 9; ++size) {
    SCOPED_TRACE("runs of " + std::to_string(size));
    for (std::size_t at = 0; at + size <= cases.size() && at < 60; at += size) {
      ExpectBatchMatchesSingle(std::vector<Case>(cases.begin() + at, cases.begin() + at + size));
    }
  }
}

TEST(DecipherAesPinBlocks, TheDispatcherHandsAesRunsToTheLanes) {
  // Triple-DES format 0 jobs between runs of AES jobs, through
  // DecipherPinBlocks.
  test::isoref::RandomInputs random(77);
  std::vector<Case> cases;
  for (int i = 0; i < 12; ++i) {
    const std::string pin = random.Pin(), pan = random.Pan();
    const int format = i % 3 == 2 ? 0 : 4;
    const Bytes key = random.RandomBytes(format == 4 ? 16 : 24);
    const std::string field = test::isoref::PinFieldText(format, pin, random.FillText(format));
    cases.push_back({"job " + std::to_string(i),
                     format == 4 ? PinKeyAlgorithm::kAes : PinKeyAlgorithm::kTdes, key,
                     test::isoref::FormatOf(format),
                     test::isoref::EncipherField(format, key, field, pan), pan, pin});
  }
  std::vector<PinBlockJob> jobs;
  for (const Case& c : cases) jobs.push_back({c.algorithm, c.key, c.format, c.block, c.pan});
  std::vector<ClearPin> pins(cases.size());
  std::vector<PinBlockStatus> statuses(cases.size());
  DecipherPinBlocks(jobs, pins, statuses);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(statuses[i], PinBlockStatus::kDone);
    EXPECT_EQ(PinOf(pins[i]), cases[i].pin);
  }
}

// The supplement's format 4 blocks (PIN 1234, PAN 4111111111111111) under
// the PIN keys of counters 1 to 8 and beyond, derived in one batch from the
// BDK and deciphered in one batch.
TEST(DecipherAesPinBlocks, PublishedBlocksUnderBatchDerivedKeys) {
  const auto vectors = test::LoadTestVectors("dukpt/x9_24_3_aes128.txt");
  const test::TestVector& head = vectors.front();
  const Bytes bdk = head.Bytes("Bdk");
  std::vector<Bytes> ksns, blocks;
  for (std::size_t i = 1; i < vectors.size(); ++i) {
    if (!vectors[i].Has("PinBlock")) continue;
    ksns.push_back(FromHex(head.Get("InitialKeyId") + vectors[i].Get("Counter")));
    blocks.push_back(vectors[i].Bytes("PinBlock"));
  }
  ASSERT_GE(ksns.size(), 8u);
  std::vector<AesDukptJob> derivations;
  for (const Bytes& ksn : ksns) derivations.push_back({AesDukptRequest{}, bdk, ksn});
  std::vector<DukptKey> keys(ksns.size());
  std::vector<DukptStatus> derived(ksns.size());
  DeriveAesDukptKeys(derivations, keys, derived);
  const std::string pan = "4111111111111111";
  std::vector<PinBlockJob> jobs;
  for (std::size_t i = 0; i < ksns.size(); ++i) {
    ASSERT_EQ(derived[i], DukptStatus::kOk);
    jobs.push_back({PinKeyAlgorithm::kAes, keys[i].bytes(), PinBlockFormat::k4, blocks[i], pan});
  }
  std::vector<ClearPin> pins(jobs.size());
  std::vector<PinBlockStatus> statuses(jobs.size());
  DecipherAesPinBlocks(jobs, pins, statuses);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(test::Hex(ksns[i]));
    EXPECT_EQ(statuses[i], PinBlockStatus::kDone);
    EXPECT_EQ(PinOf(pins[i]), "1234");
  }
}

}  // namespace
}  // namespace decryptdll
