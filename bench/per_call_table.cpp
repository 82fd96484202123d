// Per-call times of the exports a host calls on every transaction, from one
// source for the Linux library and the 32-bit and 64-bit Windows DLLs, so
// that bench/windows_vs_linux.sh can set them side by side. Google
// Benchmark has no MinGW-w64 build, so the timing is a small std::chrono
// loop: each case is calibrated to rounds of about two milliseconds, each
// pass times a number of rounds of every case in turn and keeps their
// median, and a case's figure is the best of the pass medians, in
// nanoseconds per call.
//
// The program calls the exports through DecryptDLL.h as a host does (the
// shared library on Linux, the import library of DecryptDLL.dll on
// Windows), on the ANSI X9.24-1 Triple-DES and ANSI X9.24-3 AES DUKPT test
// inputs of bench/export_bench.cpp. An empty export (decryptdll_version) is
// timed too: the floor of a call across the library's boundary on each
// platform. Before timing, each case's output is printed as a "check" line,
// which the script compares between the platforms, and the format 4 PIN
// block the program enciphers is first checked against the published
// ANSI X9.24-3-2017 example.
//
//   per_call_table [passes [rounds [filter]]]
// passes and rounds default to 7 and 11; a filter keeps the cases whose
// names contain it (and the empty export), for a profile of one export.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"
#include "decryptdll/decryptdll.h"

namespace {

// ---------------------------------------------------------------------------
// Inputs: the ANSI X9.24-1-2009 Annex A BDK and KSN, the ANSI X9.24-3-2017
// supplement's AES-128 BDK and initial key ID, and its format 4 example.
// ---------------------------------------------------------------------------

constexpr uint8_t kTdesBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr char kTdesBdkText[] = "0123456789ABCDEFFEDCBA9876543210";
constexpr uint8_t kTdesKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x00};
constexpr uint8_t kAesBdk[16] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1};
constexpr char kAesBdkText[] = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
constexpr uint8_t kAesKsn[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0, 0, 0, 0};
constexpr char kPin[] = "1234";
constexpr char kPan[] = "4111111111111111";
// The random fill of the example's PIN field (441234AAAAAAAAAA2F69ADDE2E9E7ACE).
constexpr uint8_t kFormat4Fill[8] = {0x2F, 0x69, 0xAD, 0xDE, 0x2E, 0x9E, 0x7A, 0xCE};
// Its block under the AES-128 DUKPT PIN key of counter 1.
constexpr char kPublishedFormat4Block[] = "A912150391AB65A67E52883D81CE2D15";

std::string Hex(const uint8_t* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

struct TdesKsn {
  uint8_t bytes[10];
};

TdesKsn TdesKsnWithCounter(uint32_t counter) {
  TdesKsn ksn;
  std::memcpy(ksn.bytes, kTdesKsn, sizeof(ksn.bytes));
  ksn.bytes[7] = static_cast<uint8_t>((ksn.bytes[7] & 0xE0) | ((counter >> 16) & 0x1F));
  ksn.bytes[8] = static_cast<uint8_t>(counter >> 8);
  ksn.bytes[9] = static_cast<uint8_t>(counter);
  return ksn;
}

struct AesKsn {
  uint8_t bytes[12];
};

AesKsn AesKsnWithCounter(uint32_t counter) {
  AesKsn ksn;
  std::memcpy(ksn.bytes, kAesKsn, sizeof(ksn.bytes));
  for (int i = 0; i < 4; ++i) ksn.bytes[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
  return ksn;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "per_call_table: %s\n", what.c_str());
  std::exit(1);
}

// The format 4 block of kPin and kPan under the AES DUKPT PIN key of |ksn|,
// as 32 hex digits, enciphered through the decryptdll_ interface: from the
// BDK as ANSI X9.24-3 derives it (|legacy| false) or as the DecryptDLL.h
// exports do (true).
std::string Format4Block(const AesKsn& ksn, bool legacy) {
  decryptdll_key_t bdk = nullptr;
  decryptdll_key_t pin_key = nullptr;
  uint8_t block[16] = {};
  std::size_t block_length = sizeof(block);
  const int source = legacy ? DECRYPTDLL_DUKPT_FROM_BDK_LEGACY : DECRYPTDLL_DUKPT_FROM_BDK;
  const bool ok =
      decryptdll_key_create(&bdk, DECRYPTDLL_ALGORITHM_AES, DECRYPTDLL_USAGE_BDK, kAesBdk,
                            sizeof(kAesBdk)) == DECRYPTDLL_OK &&
      decryptdll_dukpt_aes_key(&pin_key, bdk, source, ksn.bytes, sizeof(ksn.bytes),
                               DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION,
                               DECRYPTDLL_WORKING_KEY_AES128) == DECRYPTDLL_OK &&
      decryptdll_pin_block_encipher(pin_key, DECRYPTDLL_PIN_FORMAT_4, kPin, std::strlen(kPin), kPan,
                                    std::strlen(kPan), kFormat4Fill, sizeof(kFormat4Fill), block,
                                    &block_length) == DECRYPTDLL_OK &&
      block_length == sizeof(block);
  decryptdll_key_destroy(pin_key);
  decryptdll_key_destroy(bdk);
  if (!ok) Fail("the format 4 block could not be enciphered");
  return Hex(block, sizeof(block));
}

// ---------------------------------------------------------------------------
// The cases. Each call returns the export's result, which the timing loop
// folds into a volatile sink so that no call can be dropped.
// ---------------------------------------------------------------------------

struct Case {
  std::string name;
  // One call of the export; returns its result.
  uint32_t (*call)(Case&);
  // The check line: what one call from the initial input gives.
  std::string (*check)(Case&);
  TdesKsn tdes_ksn{};
  AesKsn aes_ksn{};
  std::string ksn_text;
  std::string block_text;
  std::string message_text;
  std::vector<uint8_t> data;
  double best_ns = 0;
};

uint32_t CallVersion(Case&) { return decryptdll_version()[0]; }
std::string CheckVersion(Case&) { return decryptdll_version(); }

uint32_t CallPinMode1(Case& c) {
  return PIN_DecryptDLL(1, c.tdes_ksn.bytes, kTdesBdk, c.data.data(), 8);
}
std::string CheckPinMode1(Case& c) {
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (PIN_DecryptDLL(1, c.tdes_ksn.bytes, kTdesBdk, block, sizeof(block)) != 1) {
    Fail(c.name + " failed");
  }
  return Hex(block, sizeof(block));
}

uint32_t CallPinMode3(Case& c) {
  return PIN_DecryptDLL(3, c.aes_ksn.bytes, kAesBdk, c.data.data(), 16);
}
std::string CheckPinMode3(Case& c) {
  uint8_t block[16] = {};
  if (PIN_DecryptDLL(3, c.aes_ksn.bytes, kAesBdk, block, sizeof(block)) != 1) {
    Fail(c.name + " failed");
  }
  return Hex(block, sizeof(block));
}

uint32_t CallFormat4(Case& c) {
  char pin[16];
  uint32_t pin_length = 0;
  return static_cast<uint32_t>(Format4_PIN_Block_Decipherment(
      c.ksn_text.c_str(), static_cast<int32_t>(c.ksn_text.size()), c.block_text.c_str(),
      static_cast<int32_t>(c.block_text.size()), kPan, static_cast<int32_t>(std::strlen(kPan)),
      kAesBdkText, 32, pin, &pin_length));
}
std::string CheckFormat4(Case& c) {
  char pin[16] = {};
  uint32_t pin_length = 0;
  if (Format4_PIN_Block_Decipherment(
          c.ksn_text.c_str(), static_cast<int32_t>(c.ksn_text.size()), c.block_text.c_str(),
          static_cast<int32_t>(c.block_text.size()), kPan, static_cast<int32_t>(std::strlen(kPan)),
          kAesBdkText, 32, pin, &pin_length) != 1 ||
      std::string(pin, pin_length) != kPin) {
    Fail(c.name + " did not give the PIN back");
  }
  return pin;
}

uint32_t CallMac(Case& c) {
  uint8_t mac[32];
  uint32_t mac_length = 0;
  return static_cast<uint32_t>(MacDataAlgrithm(
      c.ksn_text.c_str(), static_cast<int32_t>(c.ksn_text.size()), kTdesBdkText, 32,
      c.message_text.c_str(), static_cast<int32_t>(c.message_text.size()), mac, &mac_length));
}
std::string CheckMac(Case& c) {
  uint8_t mac[32] = {};
  uint32_t mac_length = 0;
  if (MacDataAlgrithm(c.ksn_text.c_str(), static_cast<int32_t>(c.ksn_text.size()), kTdesBdkText, 32,
                      c.message_text.c_str(), static_cast<int32_t>(c.message_text.size()), mac,
                      &mac_length) != 1 ||
      mac_length != sizeof(mac)) {
    Fail(c.name + " failed");
  }
  return Hex(mac, sizeof(mac));
}

uint32_t CallFixAes(Case& c) {
  return FIX_DecryptDLL(2, kAesBdk, c.data.data(), static_cast<uint32_t>(c.data.size()));
}
std::string CheckFixAes(Case& c) {
  std::vector<uint8_t> data(c.data.size(), 0x5A);
  if (FIX_DecryptDLL(2, kAesBdk, data.data(), static_cast<uint32_t>(data.size())) != 1) {
    Fail(c.name + " failed");
  }
  // The first and the last block.
  return Hex(data.data(), 16) + ".." + Hex(data.data() + data.size() - 16, 16);
}

std::string CounterName(uint32_t counter, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, static_cast<unsigned>(counter));
  return text;
}

std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  {
    Case c;
    c.name = "empty_export(decryptdll_version)";
    c.call = CallVersion;
    c.check = CheckVersion;
    cases.push_back(c);
  }
  // Counters with 1, 4 and 10 one-bits (the most a Triple-DES device uses).
  for (const uint32_t counter : {0x000001u, 0x0000A5u, 0x1FF800u}) {
    Case c;
    c.name = "PIN_DecryptDLL_mode1/counter=" + CounterName(counter, 6);
    c.call = CallPinMode1;
    c.check = CheckPinMode1;
    c.tdes_ksn = TdesKsnWithCounter(counter);
    c.data.assign(8, 0);
    cases.push_back(c);
  }
  // Counters with 1, 8 and 16 one-bits (the most an AES device uses).
  const uint32_t kAesCounters[] = {0x00000001u, 0x00FF0000u, 0xFFFF0000u};
  for (const uint32_t counter : kAesCounters) {
    Case c;
    c.name = "PIN_DecryptDLL_mode3/counter=" + CounterName(counter, 8);
    c.call = CallPinMode3;
    c.check = CheckPinMode3;
    c.aes_ksn = AesKsnWithCounter(counter);
    c.data.assign(16, 0);
    cases.push_back(c);
  }
  for (const uint32_t counter : kAesCounters) {
    Case c;
    c.name = "Format4_PIN_Block_Decipherment_caseA/counter=" + CounterName(counter, 8);
    c.call = CallFormat4;
    c.check = CheckFormat4;
    c.aes_ksn = AesKsnWithCounter(counter);
    c.ksn_text = Hex(c.aes_ksn.bytes, sizeof(c.aes_ksn.bytes));
    c.block_text = Format4Block(c.aes_ksn, true);
    cases.push_back(c);
  }
  for (const uint32_t counter : {0x000001u, 0x0000A5u, 0x1FF800u}) {
    Case c;
    c.name = "MacDataAlgrithm_tdes_64bytes/counter=" + CounterName(counter, 6);
    c.call = CallMac;
    c.check = CheckMac;
    c.tdes_ksn = TdesKsnWithCounter(counter);
    c.ksn_text = Hex(c.tdes_ksn.bytes, sizeof(c.tdes_ksn.bytes));
    uint8_t message[64];
    for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
    c.message_text = Hex(message, sizeof(message));
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "FIX_DecryptDLL_aes/1024bytes";
    c.call = CallFixAes;
    c.check = CheckFixAes;
    c.data.assign(1024, 0x5A);
    cases.push_back(c);
  }
  return cases;
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

volatile uint32_t g_sink = 0;

// Nanoseconds per call over |calls| calls of |c|.
double TimeRound(Case& c, long calls) {
  uint32_t folded = 0;
  const auto start = Clock::now();
  for (long i = 0; i < calls; ++i) folded += c.call(c);
  const auto end = Clock::now();
  g_sink = g_sink + folded;
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

// The number of calls that takes about |target| (at least one).
long Calibrate(Case& c, std::chrono::nanoseconds target) {
  long calls = 1;
  for (;;) {
    const double ns = TimeRound(c, calls);
    const double total = ns * static_cast<double>(calls);
    if (total >= static_cast<double>(target.count()) / 8 || calls >= (1L << 24)) {
      const double wanted = static_cast<double>(target.count()) / std::max(ns, 0.1);
      return std::max(1L, static_cast<long>(wanted));
    }
    calls *= 4;
  }
}

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

const char* Platform() {
#if defined(_WIN64)
  return "win64";
#elif defined(_WIN32)
  return "win32";
#elif defined(__x86_64__)
  return "linux-x86_64";
#else
  return "linux";
#endif
}

int PositiveArgument(const char* text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1000) {
    Fail(std::string("the number of ") + what + " must be 1 to 1000, not " + text);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4) Fail("usage: per_call_table [passes [rounds [filter]]]");
  const int passes = argc > 1 ? PositiveArgument(argv[1], "passes") : 7;
  const int rounds = argc > 2 ? PositiveArgument(argv[2], "rounds") : 11;
  const std::string filter = argc > 3 ? argv[3] : "";

  // The enciphering path the format 4 cases use reproduces the published
  // block when it derives the key as ANSI X9.24-3 does.
  if (Format4Block(AesKsnWithCounter(1), false) != kPublishedFormat4Block) {
    Fail("the format 4 block of counter 1 is not the published A912150391AB65A67E52883D81CE2D15");
  }

  std::vector<Case> cases = MakeCases();
  std::erase_if(cases, [&](const Case& c) {
    return c.call != CallVersion && c.name.find(filter) == std::string::npos;
  });
  std::printf("# per_call_table %s: ns per call, best of %d medians of %d rounds\n", Platform(),
              passes, rounds);
  for (Case& c : cases) std::printf("check %s %s\n", c.name.c_str(), c.check(c).c_str());

  std::vector<long> calls;
  for (Case& c : cases) {
    TimeRound(c, 16);  // warm the caches and the engine choice
    calls.push_back(Calibrate(c, std::chrono::milliseconds(2)));
  }
  std::vector<std::vector<double>> medians(cases.size());
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::vector<double> times;
      for (int round = 0; round < rounds; ++round) times.push_back(TimeRound(cases[i], calls[i]));
      medians[i].push_back(Median(times));
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    cases[i].best_ns = *std::min_element(medians[i].begin(), medians[i].end());
    std::printf("time %s %.1f\n", cases[i].name.c_str(), cases[i].best_ns);
  }
  return 0;
}
