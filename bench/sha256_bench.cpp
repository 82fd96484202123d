// SHA-256 throughput of the library (run-time choice, and the portable
// compression forced) against OpenSSL's EVP SHA-256 with a pre-fetched
// digest and a reused context. The Ratio benchmarks time both alternately in
// the same loop and report library throughput / OpenSSL throughput.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/test_seam.h"
#include "hash/hash.h"

namespace {

using decryptdll::Sha256Digest;
using decryptdll::test_seam::ForcePortableSha256;

// Owns both handles from construction to destruction, so the fetch of the algorithm and the
// allocation of the context happen once, outside the timed loops.
class OpenSslSha256 {
 public:
  OpenSslSha256() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~OpenSslSha256() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  void Digest(const uint8_t* data, std::size_t length, uint8_t out[32]) {
    unsigned int written = 0;
    // Each call starts a new message on the same context, so no state of the previous digest
    // carries over.
    EVP_DigestInit_ex2(ctx_, md_, nullptr);
    EVP_DigestUpdate(ctx_, data, length);
    EVP_DigestFinal_ex(ctx_, out, &written);
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

std::vector<uint8_t> Input(std::size_t length) {
  std::vector<uint8_t> data(length);
  // Gives a fixed pattern: bytes 0, 1 and 2 are 7, 138 and 13 (269 mod 256). As 131 is odd, it
  // repeats only after 256 bytes.
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_Library(benchmark::State& state) {
  ForcePortableSha256(state.range(1) != 0);
  const auto data = Input(static_cast<std::size_t>(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) {
    Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), out);
    benchmark::DoNotOptimize(out);
  }
  // The forced choice outlives the function that sets it, so it is cleared here for the benchmarks
  // that run afterwards.
  ForcePortableSha256(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Library)->ArgNames({"bytes", "portable"})->ArgsProduct({{64, 65536}, {0, 1}});

void BM_OpenSsl(benchmark::State& state) {
  OpenSslSha256 openssl;
  const auto data = Input(static_cast<std::size_t>(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) {
    openssl.Digest(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSsl)->ArgName("bytes")->Arg(64)->Arg(65536);

void BM_Ratio(benchmark::State& state) {
  ForcePortableSha256(state.range(1) != 0);
  OpenSslSha256 openssl;
  const auto data = Input(static_cast<std::size_t>(state.range(0)));
  // Repeats short inputs more often so the clock reads weigh little: 256 x 64 bytes is 16 KiB per
  // side, 4 x 65536 bytes is 256 KiB.
  const int reps = state.range(0) >= 4096 ? 4 : 256;
  uint8_t out[32];
  std::chrono::nanoseconds library{0}, reference{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
      Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), out);
      benchmark::DoNotOptimize(out);
    }
    auto middle = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
      openssl.Digest(data.data(), data.size(), out);
      benchmark::DoNotOptimize(out);
    }
    auto end = std::chrono::steady_clock::now();
    // |middle| ends the library's span and starts OpenSSL's, so three clock reads time both sides.
    library += middle - start;
    reference += end - middle;
  }
  ForcePortableSha256(false);
  // Both sides hash the same number of bytes, so the throughput ratio is the inverse of the time
  // ratio: 30 ms for OpenSSL against 20 ms for the library gives 1.5.
  state.counters["library_vs_openssl"] =
      static_cast<double>(reference.count()) / static_cast<double>(library.count());
}
BENCHMARK(BM_Ratio)->ArgNames({"bytes", "portable"})->ArgsProduct({{64, 65536}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
