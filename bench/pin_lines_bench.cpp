// The library's own rate on the PIN lines of bench/batch_throughput.sh, the
// yardstick of `decryptdll batch`: the same requests (read from the file
// named by DECRYPTDLL_BENCH_PIN_LINES, JSON Lines {"op":"pin","bdk",...}) as
// single calls of the decryptdll_ interface (the working key derived, the
// block deciphered, the key destroyed; one BDK handle per BDK, as a host
// keeps it), as single calls of the legacy export the tool's pin command
// makes (Format4_PIN_Block_Decipherment for Triple-DES DUKPT format 0,
// FormatX_PIN_Block_Decipherment for AES DUKPT format 4), and as
// decryptdll_dukpt_pin_decipher_batch calls of 128 items on one thread and
// of all items on several.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "DecryptDLL.h"
#include "decryptdll/decryptdll.h"

namespace {

// One request of the file, as texts and as bytes.
struct PinRequest {
  std::string bdk, ksn, pan, block;  // hex texts, the PAN's digits
  std::vector<uint8_t> ksn_bytes, block_bytes;
  bool aes = false;
};

std::string Member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\"";
  std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at = line.find('"', line.find(':', at + key.size()) + 1);
  const std::size_t end = line.find('"', at + 1);
  return line.substr(at + 1, end - at - 1);
}

std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

const std::vector<PinRequest>& Requests() {
  static const std::vector<PinRequest> requests = [] {
    std::vector<PinRequest> all;
    const char* path = std::getenv("DECRYPTDLL_BENCH_PIN_LINES");
    if (path == nullptr) return all;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
      PinRequest request;
      request.bdk = Member(line, "bdk");
      request.ksn = Member(line, "ksn");
      request.pan = Member(line, "pan");
      request.block = Member(line, "block");
      request.ksn_bytes = FromHex(request.ksn);
      request.block_bytes = FromHex(request.block);
      request.aes = request.ksn_bytes.size() == 12;
      all.push_back(std::move(request));
    }
    return all;
  }();
  return requests;
}

// The BDK handle of the requests (they share one BDK).
decryptdll_key_t BdkHandle(const PinRequest& request) {
  const std::vector<uint8_t> bytes = FromHex(request.bdk);
  decryptdll_key_t key = nullptr;
  decryptdll_key_create(&key, request.aes ? DECRYPTDLL_ALGORITHM_AES : DECRYPTDLL_ALGORITHM_TDES,
                        DECRYPTDLL_USAGE_BDK, bytes.data(), bytes.size());
  return key;
}

std::vector<decryptdll_dukpt_pin_item> Items(decryptdll_key_t bdk) {
  std::vector<decryptdll_dukpt_pin_item> items;
  for (const PinRequest& request : Requests()) {
    decryptdll_dukpt_pin_item item{};
    item.request.base_key = bdk;
    item.request.source =
        request.aes ? DECRYPTDLL_DUKPT_FROM_BDK_LEGACY : DECRYPTDLL_DUKPT_FROM_BDK;
    item.request.ksn = request.ksn_bytes.data();
    item.request.ksn_len = request.ksn_bytes.size();
    item.request.key =
        request.aes ? DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION : DECRYPTDLL_TDES_DUKPT_PIN;
    item.request.working_key_type = request.aes ? DECRYPTDLL_WORKING_KEY_AES128 : 0;
    item.format = request.aes ? DECRYPTDLL_PIN_FORMAT_4 : DECRYPTDLL_PIN_FORMAT_0;
    item.pan = request.pan.data();
    item.pan_len = request.pan.size();
    item.block = request.block_bytes.data();
    item.block_len = request.block_bytes.size();
    items.push_back(item);
  }
  return items;
}

bool HaveRequests(benchmark::State& state) {
  if (!Requests().empty()) return true;
  state.SkipWithError("DECRYPTDLL_BENCH_PIN_LINES names no file of PIN lines");
  return false;
}

// Derive, decipher, destroy: one request after another.
void BM_InterfaceSingleCalls(benchmark::State& state) {
  if (!HaveRequests(state)) return;
  const std::vector<PinRequest>& requests = Requests();
  decryptdll_key_t bdk = BdkHandle(requests[0]);
  std::size_t next = 0, deciphered = 0, calls = 0;
  for (auto _ : state) {
    const PinRequest& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    decryptdll_key_t key = nullptr;
    const int derived =
        request.aes
            ? decryptdll_dukpt_aes_key(
                  &key, bdk, DECRYPTDLL_DUKPT_FROM_BDK_LEGACY, request.ksn_bytes.data(), 12,
                  DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION, DECRYPTDLL_WORKING_KEY_AES128)
            : decryptdll_dukpt_tdes_key(&key, bdk, DECRYPTDLL_DUKPT_FROM_BDK,
                                        request.ksn_bytes.data(), 10, DECRYPTDLL_TDES_DUKPT_PIN);
    char pin[16];
    std::size_t length = sizeof pin;
    if (derived == DECRYPTDLL_OK &&
        decryptdll_pin_block_decipher(
            key, request.aes ? DECRYPTDLL_PIN_FORMAT_4 : DECRYPTDLL_PIN_FORMAT_0,
            request.pan.data(), request.pan.size(), request.block_bytes.data(),
            request.block_bytes.size(), pin, &length) == DECRYPTDLL_OK) {
      ++deciphered;
    }
    decryptdll_key_destroy(key);
    ++calls;
  }
  decryptdll_key_destroy(bdk);
  state.SetItemsProcessed(state.iterations());
  state.counters["deciphered_share"] = static_cast<double>(deciphered) / static_cast<double>(calls);
}
BENCHMARK(BM_InterfaceSingleCalls);

// The export call the tool's pin command makes for each line.
void BM_LegacySingleCalls(benchmark::State& state) {
  if (!HaveRequests(state)) return;
  const std::vector<PinRequest>& requests = Requests();
  std::size_t next = 0, deciphered = 0, calls = 0;
  for (auto _ : state) {
    const PinRequest& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    char pin[33];
    uint32_t length = 0;
    const auto count = [](const std::string& text) { return static_cast<int32_t>(text.size()); };
    const int32_t done =
        request.aes ? FormatX_PIN_Block_Decipherment(
                          0, 2, request.ksn.c_str(), count(request.ksn), request.bdk.c_str(),
                          count(request.bdk), request.pan.c_str(), count(request.pan),
                          request.block.c_str(), count(request.block), pin, &length)
                    : Format4_PIN_Block_Decipherment(
                          request.ksn.c_str(), count(request.ksn), request.bdk.c_str(),
                          count(request.bdk), request.pan.c_str(), count(request.pan),
                          request.block.c_str(), count(request.block), pin, &length);
    deciphered += done == 1;
    ++calls;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["deciphered_share"] = static_cast<double>(deciphered) / static_cast<double>(calls);
}
BENCHMARK(BM_LegacySingleCalls);

// Batches of |range(0)| items on |range(1)| threads of the library's.
void BM_BatchCall(benchmark::State& state) {
  if (!HaveRequests(state)) return;
  decryptdll_key_t bdk = BdkHandle(Requests()[0]);
  std::vector<decryptdll_dukpt_pin_item> items = Items(bdk);
  const std::size_t size = state.range(0) == 0
                               ? items.size()
                               : std::min(items.size(), static_cast<std::size_t>(state.range(0)));
  const auto threads = static_cast<std::size_t>(state.range(1));
  std::size_t start = 0, processed = 0;
  for (auto _ : state) {
    if (start + size > items.size()) start = 0;
    decryptdll_dukpt_pin_decipher_batch(items.data() + start, size, threads);
    start += size;
    processed += size;
  }
  decryptdll_key_destroy(bdk);
  state.SetItemsProcessed(static_cast<int64_t>(processed));
}
BENCHMARK(BM_BatchCall)->Args({128, 1})->Args({0, 1})->Args({0, 8})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
