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
#include <functional>
#include <vector>

#include "ciphers/aes_cipher.h"
#include "ciphers/tdes_cipher.h"

namespace {

using decryptdll::AesCipher;
using decryptdll::TdesCipher;

std::vector<uint8_t> Random(std::size_t length) {
  std::vector<uint8_t> bytes(length);
  if (RAND_bytes(bytes.data(), static_cast<int>(length)) != 1) std::abort();
  return bytes;
}

void TdesCbc(benchmark::State& state, bool encrypt) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto key = Random(16);
  const auto iv = Random(8);
  auto data = Random(size);
  const auto blocks = static_cast<uint16_t>(size / 8);
  for (auto _ : state) {
    TdesCipher cipher;
    if (encrypt) {
      cipher.CbcEncrypt(1, data.data(), key.data(), iv.data(), blocks);
    } else {
      cipher.CbcDecrypt(1, data.data(), key.data(), iv.data(), blocks);
    }
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OpensslCbc(benchmark::State& state, const char* name, std::size_t key_size, bool encrypt,
                bool rekey_each_call) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto key = Random(key_size);
  const auto iv = Random(16);
  auto data = Random(size);
  std::vector<uint8_t> out(size + 32);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || ctx == nullptr ||
      EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1) {
    state.SkipWithError("OpenSSL cipher unavailable");
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return;
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    EVP_CipherInit_ex2(ctx, nullptr, rekey_each_call ? key.data() : nullptr, iv.data(),
                       encrypt ? 1 : 0, nullptr);
    int written = 0;
    EVP_CipherUpdate(ctx, out.data(), &written, data.data(), static_cast<int>(size));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

void AesCbc(benchmark::State& state, bool encrypt) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto key = Random(16);
  const auto iv = Random(16);
  auto data = Random(size);
  std::vector<uint8_t> out(size);
  AesCipher cipher;
  cipher.MakeKey(key.data(), 16);
  for (auto _ : state) {
    cipher.SetIv(iv.data());
    if (encrypt) {
      cipher.Encrypt(data.data(), out.data(), static_cast<uint32_t>(size), decryptdll::kAesCbc);
    } else {
      cipher.Decrypt(data.data(), out.data(), static_cast<uint32_t>(size), decryptdll::kAesCbc);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel(cipher.UsesAesNi() ? "AES-NI" : "portable");
}

void BM_TdesCipherCbcEncrypt(benchmark::State& state) { TdesCbc(state, true); }
void BM_TdesCipherCbcDecrypt(benchmark::State& state) { TdesCbc(state, false); }
void BM_OpensslDesEdeCbcEncrypt(benchmark::State& state) {
  OpensslCbc(state, "DES-EDE-CBC", 16, true, true);
}
void BM_OpensslDesEdeCbcDecrypt(benchmark::State& state) {
  OpensslCbc(state, "DES-EDE-CBC", 16, false, true);
}
void BM_AesCipherCbcEncrypt(benchmark::State& state) { AesCbc(state, true); }
void BM_AesCipherCbcDecrypt(benchmark::State& state) { AesCbc(state, false); }
void BM_OpensslAes128CbcEncrypt(benchmark::State& state) {
  OpensslCbc(state, "AES-128-CBC", 16, true, false);
}
void BM_OpensslAes128CbcDecrypt(benchmark::State& state) {
  OpensslCbc(state, "AES-128-CBC", 16, false, false);
}

BENCHMARK(BM_TdesCipherCbcEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslDesEdeCbcEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_TdesCipherCbcDecrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslDesEdeCbcDecrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_AesCipherCbcEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslAes128CbcEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_AesCipherCbcDecrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslAes128CbcDecrypt)->Arg(1024)->Arg(65536);

// An OpenSSL EVP cipher context keyed once, run over whole buffers.
class OpensslRunner {
 public:
  OpensslRunner(const char* name, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                bool encrypt, bool rekey_each_call)
      : cipher_(EVP_CIPHER_fetch(nullptr, name, nullptr)),
        ctx_(EVP_CIPHER_CTX_new()),
        key_(key),
        iv_(iv),
        encrypt_(encrypt),
        rekey_(rekey_each_call) {
    ok_ =
        cipher_ != nullptr && ctx_ != nullptr &&
        EVP_CipherInit_ex2(ctx_, cipher_, key_.data(), iv_.data(), encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  }
  ~OpensslRunner() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  bool ok() const { return ok_; }
  void Run(const uint8_t* in, uint8_t* out, std::size_t size) {
    EVP_CipherInit_ex2(ctx_, nullptr, rekey_ ? key_.data() : nullptr, iv_.data(), encrypt_ ? 1 : 0,
                       nullptr);
    int written = 0;
    EVP_CipherUpdate(ctx_, out, &written, in, static_cast<int>(size));
  }

 private:
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> iv_;
  bool encrypt_;
  bool rekey_;
  bool ok_ = false;
};

// Times |library| and |reference| alternately and reports the throughput
// ratio library / reference.
void RunRatio(benchmark::State& state, std::size_t size, const std::function<void()>& library,
              const std::function<void()>& reference) {
  using Clock = std::chrono::steady_clock;
  Clock::duration library_time{0}, reference_time{0};
  for (auto _ : state) {
    auto start = Clock::now();
    library();
    auto middle = Clock::now();
    reference();
    auto end = Clock::now();
    library_time += middle - start;
    reference_time += end - middle;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
  if (library_time.count() > 0) {
    state.counters["ratio"] =
        static_cast<double>(reference_time.count()) / static_cast<double>(library_time.count());
  }
}

void TdesRatio(benchmark::State& state, bool encrypt) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto key = Random(16);
  const auto iv = Random(8);
  auto data = Random(size);
  std::vector<uint8_t> out(size);
  OpensslRunner openssl("DES-EDE-CBC", key, iv, encrypt, true);
  if (!openssl.ok()) {
    state.SkipWithError("OpenSSL cipher unavailable");
    return;
  }
  const auto blocks = static_cast<uint16_t>(size / 8);
  RunRatio(
      state, size,
      [&] {
        TdesCipher cipher;
        if (encrypt) {
          cipher.CbcEncrypt(1, data.data(), key.data(), iv.data(), blocks);
        } else {
          cipher.CbcDecrypt(1, data.data(), key.data(), iv.data(), blocks);
        }
        benchmark::DoNotOptimize(data.data());
      },
      [&] {
        openssl.Run(data.data(), out.data(), size);
        benchmark::DoNotOptimize(out.data());
      });
}

void AesRatio(benchmark::State& state, bool encrypt) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto key = Random(16);
  const auto iv = Random(16);
  auto data = Random(size);
  std::vector<uint8_t> out(size);
  OpensslRunner openssl("AES-128-CBC", key, iv, encrypt, false);
  if (!openssl.ok()) {
    state.SkipWithError("OpenSSL cipher unavailable");
    return;
  }
  AesCipher cipher;
  cipher.MakeKey(key.data(), 16);
  RunRatio(
      state, size,
      [&] {
        cipher.SetIv(iv.data());
        if (encrypt) {
          cipher.Encrypt(data.data(), out.data(), static_cast<uint32_t>(size), decryptdll::kAesCbc);
        } else {
          cipher.Decrypt(data.data(), out.data(), static_cast<uint32_t>(size), decryptdll::kAesCbc);
        }
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        openssl.Run(data.data(), out.data(), size);
        benchmark::DoNotOptimize(out.data());
      });
  state.SetLabel(cipher.UsesAesNi() ? "AES-NI" : "portable");
}

void BM_TdesCbcEncryptRatio(benchmark::State& state) { TdesRatio(state, true); }
void BM_TdesCbcDecryptRatio(benchmark::State& state) { TdesRatio(state, false); }
void BM_AesCbcEncryptRatio(benchmark::State& state) { AesRatio(state, true); }
void BM_AesCbcDecryptRatio(benchmark::State& state) { AesRatio(state, false); }

BENCHMARK(BM_TdesCbcEncryptRatio)->Arg(1024)->Arg(65536);
BENCHMARK(BM_TdesCbcDecryptRatio)->Arg(1024)->Arg(65536);
BENCHMARK(BM_AesCbcEncryptRatio)->Arg(1024)->Arg(65536);
BENCHMARK(BM_AesCbcDecryptRatio)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
