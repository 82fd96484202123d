// Throughput of TdesCipher CBC and AesCipher CBC next to OpenSSL EVP
// (DES-EDE-CBC and AES-128-CBC) on the same sizes, both directions. Each
// side does the work one library call does: TdesCipher expands its key on
// every call, so the OpenSSL side sets key and IV on every iteration too; the
// AES side keys once and sets only the IV per iteration on both. The Ratio
// benchmarks run both sides alternately in one loop and report library
// throughput / OpenSSL throughput as "ratio".
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ciphers/aes_cipher.h"
#include "ciphers/tdes_cipher.h"

namespace {

using decryptdll::AesCipher;
using decryptdll::TdesCipher;

// Fills a buffer from OpenSSL's random generator and aborts the process when that fails, so no
// benchmark goes on with an unfilled key or buffer. The length is cast to int, so it must stay
// below 2^31.
std::vector<uint8_t> Random(std::size_t length) {
  std::vector<uint8_t> bytes(length);
  if (RAND_bytes(bytes.data(), static_cast<int>(length)) != 1) std::abort();
  return bytes;
}

// One buffer, key and IV, and the call that a benchmark times.
struct Workload {
  // The key is 16 bytes for every side, which suits both two-key Triple-DES and AES-128.
  // OpensslSide asks for a 16-byte IV even with DES-EDE-CBC, which reads just the first 8. The
  // output buffer gets its full size here, so no run has to allocate it.
  Workload(std::size_t size, std::size_t iv_size)
      : key(Random(16)), iv(Random(iv_size)), data(Random(size)), out(size) {}
  std::vector<uint8_t> key;
  std::vector<uint8_t> iv;
  std::vector<uint8_t> data;
  std::vector<uint8_t> out;
};

// Gives the library's Triple-DES the ok, Run and label calls that RunSide and RunRatio expect. The
// cipher calls take no separate output buffer: the work is done in data, so each run starts from
// the bytes the previous one left there.
class TdesSide {
 public:
  TdesSide(std::size_t size, bool encrypt) : work_(size, 8), encrypt_(encrypt) {}
  bool ok() const { return true; }
  void Run() {
    TdesCipher cipher;
    // The block count is held in 16 bits, so the size must be a multiple of 8 and below 524288
    // bytes. The largest size registered here, 65536, gives 8192 blocks.
    const auto blocks = static_cast<uint16_t>(work_.data.size() / 8);
    if (encrypt_) {
      cipher.TdesCbcEncrypt(work_.data.data(), work_.key.data(), work_.iv.data(), blocks);
    } else {
      cipher.TdesCbcDecrypt(work_.data.data(), work_.key.data(), work_.iv.data(), blocks);
    }
    benchmark::DoNotOptimize(work_.data.data());
  }
  const char* label() const { return ""; }

 private:
  Workload work_;
  bool encrypt_;
};

// The key is expanded once in the constructor, so Run times the IV setup and the CBC pass alone.
// It reads data and writes out.
class AesSide {
 public:
  AesSide(std::size_t size, bool encrypt) : work_(size, 16), encrypt_(encrypt) {
    cipher_.MakeKey(work_.key.data(), 16);
  }
  bool ok() const { return true; }
  void Run() {
    const auto length = static_cast<uint32_t>(work_.data.size());
    cipher_.SetIv(work_.iv.data());
    if (encrypt_) {
      cipher_.Encrypt(work_.data.data(), work_.out.data(), length, decryptdll::kAesCbc);
    } else {
      cipher_.Decrypt(work_.data.data(), work_.out.data(), length, decryptdll::kAesCbc);
    }
    benchmark::DoNotOptimize(work_.out.data());
  }
  // Shown beside the result, since AES figures from the two code paths can't be compared with each
  // other.
  const char* label() const { return cipher_.UsesAesNi() ? "AES-NI" : "portable"; }

 private:
  Workload work_;
  bool encrypt_;
  AesCipher cipher_;
};

// An OpenSSL EVP cipher over the same sizes; |rekey_each_call| sets the key
// on every run as well as the IV.
class OpensslSide {
 public:
  OpensslSide(const char* name, std::size_t size, bool encrypt, bool rekey_each_call)
      : work_(size, 16),
        cipher_(EVP_CIPHER_fetch(nullptr, name, nullptr)),
        ctx_(EVP_CIPHER_CTX_new()),
        encrypt_(encrypt),
        rekey_(rekey_each_call) {
    // The null checks come first, so the context is initialised only when both objects exist; a
    // failure at any step leaves ok_ false and the runners skip the benchmark. Padding is turned
    // off because otherwise encryption would need a final call to add a block, and decryption
    // would hold back the last one.
    ok_ = cipher_ != nullptr && ctx_ != nullptr &&
          EVP_CipherInit_ex2(ctx_, cipher_, work_.key.data(), work_.iv.data(), encrypt ? 1 : 0,
                             nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  }
  // Both free functions accept null, so this also cleans up after a constructor that got only one
  // of the two objects.
  ~OpensslSide() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  // The object owns two raw OpenSSL pointers, and a copy would free them a second time.
  OpensslSide(const OpensslSide&) = delete;
  OpensslSide& operator=(const OpensslSide&) = delete;
  bool ok() const { return ok_; }
  void Run() {
    // A null cipher keeps the one chosen in the constructor. A null key keeps the key already
    // expanded, so with rekey_ false only the IV is reset and the chain starts afresh.
    EVP_CipherInit_ex2(ctx_, nullptr, rekey_ ? work_.key.data() : nullptr, work_.iv.data(),
                       encrypt_ ? 1 : 0, nullptr);
    int written = 0;
    // There is no final call: with padding off and a size of whole blocks, the update writes the
    // complete output.
    EVP_CipherUpdate(ctx_, work_.out.data(), &written, work_.data.data(),
                     static_cast<int>(work_.data.size()));
    benchmark::DoNotOptimize(work_.out.data());
  }
  const char* label() const { return ""; }

 private:
  Workload work_;
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool rekey_;
  bool ok_ = false;
};

// Side needs ok, Run and label. A side that isn't ready is reported as skipped, so its failing
// calls are never timed.
template <typename Side>
void RunSide(benchmark::State& state, Side& side) {
  if (!side.ok()) {
    state.SkipWithError("OpenSSL cipher unavailable");
    return;
  }
  for (auto _ : state) {
    side.Run();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
  state.SetLabel(side.label());
}

// Times |library| and |reference| alternately and reports the throughput
// ratio library / reference.
template <typename Library, typename Reference>
void RunRatio(benchmark::State& state, Library& library, Reference& reference) {
  // Only the reference is asked, because the ok of both library sides is the constant true.
  if (!reference.ok()) {
    state.SkipWithError("OpenSSL cipher unavailable");
    return;
  }
  using Clock = std::chrono::steady_clock;
  // The clock is read three times per iteration and the middle reading closes one interval and
  // opens the next, so both sides run back to back under much the same load.
  Clock::duration library_time{0}, reference_time{0};
  for (auto _ : state) {
    const auto start = Clock::now();
    library.Run();
    const auto middle = Clock::now();
    reference.Run();
    const auto end = Clock::now();
    library_time += middle - start;
    reference_time += end - middle;
    benchmark::ClobberMemory();
  }
  // Each iteration sends the buffer through both sides, hence the factor 2: at 1024 bytes it
  // counts 2048.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0) * 2));
  // Both sides handle equal byte counts, so the throughput ratio is the inverse ratio of the
  // times: 2 ms for the library and 3 ms for OpenSSL give 1.5. The test avoids a division by zero.
  if (library_time.count() > 0) {
    state.counters["ratio"] =
        static_cast<double>(reference_time.count()) / static_cast<double>(library_time.count());
  }
  state.SetLabel(library.label());
}

std::size_t Size(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_TdesCipherCbc(benchmark::State& state, bool encrypt) {
  TdesSide side(Size(state), encrypt);
  RunSide(state, side);
}
void BM_OpensslDesEdeCbc(benchmark::State& state, bool encrypt) {
  // The last argument asks for a key setup on every run, to match TdesSide, which builds its
  // cipher anew in each Run.
  OpensslSide side("DES-EDE-CBC", Size(state), encrypt, true);
  RunSide(state, side);
}
void BM_AesCipherCbc(benchmark::State& state, bool encrypt) {
  AesSide side(Size(state), encrypt);
  RunSide(state, side);
}
void BM_OpensslAes128Cbc(benchmark::State& state, bool encrypt) {
  OpensslSide side("AES-128-CBC", Size(state), encrypt, false);
  RunSide(state, side);
}
void BM_TdesCbcRatio(benchmark::State& state, bool encrypt) {
  TdesSide library(Size(state), encrypt);
  OpensslSide reference("DES-EDE-CBC", Size(state), encrypt, true);
  RunRatio(state, library, reference);
}
void BM_AesCbcRatio(benchmark::State& state, bool encrypt) {
  AesSide library(Size(state), encrypt);
  OpensslSide reference("AES-128-CBC", Size(state), encrypt, false);
  RunRatio(state, library, reference);
}

// Both sizes are multiples of 16, so they are whole blocks for either cipher. The capture name and
// the size become part of the benchmark's name, as in BM_TdesCipherCbc/Encrypt/1024.
BENCHMARK_CAPTURE(BM_TdesCipherCbc, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_OpensslDesEdeCbc, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_TdesCipherCbc, Decrypt, false)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_OpensslDesEdeCbc, Decrypt, false)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_AesCipherCbc, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_OpensslAes128Cbc, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_AesCipherCbc, Decrypt, false)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_OpensslAes128Cbc, Decrypt, false)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_TdesCbcRatio, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_TdesCbcRatio, Decrypt, false)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_AesCbcRatio, Encrypt, true)->Arg(1024)->Arg(65536);
BENCHMARK_CAPTURE(BM_AesCbcRatio, Decrypt, false)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
