// Throughput of TdesCipher CBC and AesCipher CBC next to OpenSSL EVP
// (DES-EDE-CBC and AES-128-CBC) on the same sizes, both directions. Each
// side does the work one library call does: TdesCipher expands its key on
// every call, so the OpenSSL side sets key and IV on every iteration too; the
// AES side keys once and sets only the IV per iteration on both.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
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

}  // namespace

BENCHMARK_MAIN();
