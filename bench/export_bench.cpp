// The exports against the straightforward OpenSSL code a host engineer would
// write for the same work, timed alternately in one loop; each benchmark
// reports "ratio" = reference time / library time (above 1: the library is
// faster). The reference side fetches each OpenSSL cipher once and reuses
// one context per cipher, re-keying it for every step, as careful EVP code
// does. The Triple-DES DUKPT reference runs single DES as two-key
// DES-EDE-ECB with K1 = K2, since OpenSSL 3 keeps plain DES in its legacy
// provider.
//
// The Throughput benchmarks run the stateless exports on 1, 2, 4 and 8
// threads at once and report calls per second over all threads.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DecryptDLL.h"

namespace {

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

constexpr uint8_t kBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr char kBdkText[] = "0123456789ABCDEFFEDCBA9876543210";
constexpr uint8_t kTdesKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x00};
constexpr uint8_t kAesBdk[16] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1};
constexpr char kAesBdkText[] = "FEDCBA9876543210F1F1F1F1F1F1F1F1";
constexpr uint8_t kAesKsn[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0, 0, 0, 0};
constexpr uint8_t kKeyMask[16] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                  0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};

struct TdesKsn {
  uint8_t bytes[10];
};

TdesKsn TdesKsnWithCounter(uint32_t counter) {
  TdesKsn ksn;
  std::memcpy(ksn.bytes, kTdesKsn, 10);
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
  std::memcpy(ksn.bytes, kAesKsn, 12);
  for (int i = 0; i < 4; ++i) ksn.bytes[8 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
  return ksn;
}

std::string Hex(const uint8_t* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// ---------------------------------------------------------------------------
// The OpenSSL reference: fetched once, one context per cipher.
// ---------------------------------------------------------------------------

class Reference {
 public:
  Reference()
      : tdes_ecb_(EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr)),
        tdes_cbc_(EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr)),
        aes_ecb_(EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr)),
        aes_cbc_(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)),
        hmac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)),
        tdes_ecb_ctx_(EVP_CIPHER_CTX_new()),
        tdes_cbc_ctx_(EVP_CIPHER_CTX_new()),
        aes_ecb_ctx_(EVP_CIPHER_CTX_new()),
        aes_cbc_ctx_(EVP_CIPHER_CTX_new()),
        hmac_ctx_(hmac_ != nullptr ? EVP_MAC_CTX_new(hmac_) : nullptr) {
    static const uint8_t kZero[16] = {};
    ok_ = tdes_ecb_ && tdes_cbc_ && aes_ecb_ && aes_cbc_ && hmac_ && tdes_ecb_ctx_ &&
          tdes_cbc_ctx_ && aes_ecb_ctx_ && aes_cbc_ctx_ && hmac_ctx_ &&
          EVP_EncryptInit_ex2(tdes_ecb_ctx_, tdes_ecb_, kZero, nullptr, nullptr) == 1 &&
          EVP_DecryptInit_ex2(tdes_cbc_ctx_, tdes_cbc_, kZero, kZero, nullptr) == 1 &&
          EVP_EncryptInit_ex2(aes_ecb_ctx_, aes_ecb_, kZero, nullptr, nullptr) == 1 &&
          EVP_DecryptInit_ex2(aes_cbc_ctx_, aes_cbc_, kZero, kZero, nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(tdes_cbc_ctx_, 0) == 1 &&
          EVP_CIPHER_CTX_set_padding(aes_cbc_ctx_, 0) == 1;
  }
  ~Reference() {
    EVP_MAC_CTX_free(hmac_ctx_);
    EVP_CIPHER_CTX_free(aes_cbc_ctx_);
    EVP_CIPHER_CTX_free(aes_ecb_ctx_);
    EVP_CIPHER_CTX_free(tdes_cbc_ctx_);
    EVP_CIPHER_CTX_free(tdes_ecb_ctx_);
    EVP_MAC_free(hmac_);
    EVP_CIPHER_free(aes_cbc_);
    EVP_CIPHER_free(aes_ecb_);
    EVP_CIPHER_free(tdes_cbc_);
    EVP_CIPHER_free(tdes_ecb_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  bool ok() const { return ok_; }

  // Two-key Triple-DES ECB encryption of |length| bytes.
  void TdesEcb(const uint8_t key[16], const uint8_t* in, uint8_t* out, int length) {
    EVP_EncryptInit_ex2(tdes_ecb_ctx_, nullptr, key, nullptr, nullptr);
    int written = 0;
    EVP_EncryptUpdate(tdes_ecb_ctx_, out, &written, in, length);
  }

  // Single DES as DES-EDE with K1 = K2.
  void Des(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    uint8_t doubled[16];
    std::memcpy(doubled, key, 8);
    std::memcpy(doubled + 8, key, 8);
    TdesEcb(doubled, in, out, 8);
  }

  void TdesCbcDecrypt(const uint8_t key[16], uint8_t* data, int length) {
    static const uint8_t kZeroIv[8] = {};
    EVP_DecryptInit_ex2(tdes_cbc_ctx_, nullptr, key, kZeroIv, nullptr);
    int written = 0;
    EVP_DecryptUpdate(tdes_cbc_ctx_, data, &written, data, length);
  }

  void AesEcb(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
    EVP_EncryptInit_ex2(aes_ecb_ctx_, nullptr, key, nullptr, nullptr);
    int written = 0;
    EVP_EncryptUpdate(aes_ecb_ctx_, out, &written, in, 16);
  }

  // The same step as straightforward EVP code usually writes it: the cipher
  // named on every initialisation of the one context (an implicit fetch).
  void AesEcbNamed(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
    EVP_EncryptInit_ex(aes_ecb_ctx_, EVP_aes_128_ecb(), nullptr, key, nullptr);
    int written = 0;
    EVP_EncryptUpdate(aes_ecb_ctx_, out, &written, in, 16);
  }

  void AesCbcDecrypt(const uint8_t key[16], uint8_t* data, int length) {
    static const uint8_t kZeroIv[16] = {};
    EVP_DecryptInit_ex2(aes_cbc_ctx_, nullptr, key, kZeroIv, nullptr);
    int written = 0;
    EVP_DecryptUpdate(aes_cbc_ctx_, data, &written, data, length);
  }

  void Hmac(const uint8_t key[16], const uint8_t* message, std::size_t length, uint8_t out[32]) {
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    std::size_t written = 0;
    EVP_MAC_init(hmac_ctx_, key, 16, params);
    EVP_MAC_update(hmac_ctx_, message, length);
    EVP_MAC_final(hmac_ctx_, out, &written, 32);
  }

  // ANSI X9.24-1: IPEK, then one non-reversible key generation per counter
  // one-bit.
  void TdesTransactionKey(const uint8_t bdk[16], const uint8_t ksn[10], uint8_t key[16]) {
    uint8_t r[8];
    std::memcpy(r, ksn, 8);
    r[7] &= 0xE0;
    uint8_t masked[16];
    for (int i = 0; i < 16; ++i) masked[i] = bdk[i] ^ kKeyMask[i];
    TdesEcb(bdk, r, key, 8);
    TdesEcb(masked, r, key + 8, 8);

    const uint32_t counter =
        (uint32_t{ksn[7] & 0x1Fu} << 16) | (uint32_t{ksn[8]} << 8) | uint32_t{ksn[9]};
    uint8_t cr[8];
    std::memcpy(cr, ksn + 2, 8);
    cr[5] &= 0xE0;
    cr[6] = 0;
    cr[7] = 0;
    for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
      if ((counter & bit) == 0) continue;
      cr[5] |= static_cast<uint8_t>(bit >> 16);
      cr[6] |= static_cast<uint8_t>(bit >> 8);
      cr[7] |= static_cast<uint8_t>(bit);
      uint8_t next[16];
      uint8_t work[8];
      for (int i = 0; i < 8; ++i) work[i] = cr[i] ^ key[8 + i];
      Des(key, work, next + 8);
      for (int i = 0; i < 8; ++i) next[8 + i] ^= key[8 + i];
      for (int i = 0; i < 16; ++i) key[i] ^= kKeyMask[i];
      for (int i = 0; i < 8; ++i) work[i] = cr[i] ^ key[8 + i];
      Des(key, work, next);
      for (int i = 0; i < 8; ++i) next[i] ^= key[8 + i];
      std::memcpy(key, next, 16);
    }
  }

  // The library's AES DUKPT chain (initial-key length field 0x0000) for
  // |usage|.
  void AesWorkingKey(const uint8_t bdk[16], const uint8_t ksn[12], uint16_t usage, uint8_t key[16],
                     bool named_cipher = false) {
    const auto step = [&](const uint8_t* step_key, const uint8_t* in, uint8_t* out) {
      if (named_cipher) {
        AesEcbNamed(step_key, in, out);
      } else {
        AesEcb(step_key, in, out);
      }
    };
    uint8_t data[16] = {0x01, 0x01, 0x80, 0x01, 0x00, 0x02, 0x00, 0x00};
    std::memcpy(data + 8, ksn, 8);
    step(bdk, data, key);
    const uint32_t counter = (uint32_t{ksn[8]} << 24) | (uint32_t{ksn[9]} << 16) |
                             (uint32_t{ksn[10]} << 8) | uint32_t{ksn[11]};
    uint8_t block[16] = {0x01, 0x01, 0x80, 0x00, 0x00, 0x02, 0x00, 0x80};
    std::memcpy(block + 8, ksn + 4, 4);
    uint32_t walked = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
      if ((counter & bit) == 0) continue;
      walked |= bit;
      for (int i = 0; i < 4; ++i) block[12 + i] = static_cast<uint8_t>(walked >> (24 - 8 * i));
      step(key, block, key);
    }
    block[2] = static_cast<uint8_t>(usage >> 8);
    block[3] = static_cast<uint8_t>(usage);
    for (int i = 0; i < 4; ++i) block[12 + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
    step(key, block, key);
  }

 private:
  EVP_CIPHER* tdes_ecb_;
  EVP_CIPHER* tdes_cbc_;
  EVP_CIPHER* aes_ecb_;
  EVP_CIPHER* aes_cbc_;
  EVP_MAC* hmac_;
  EVP_CIPHER_CTX* tdes_ecb_ctx_;
  EVP_CIPHER_CTX* tdes_cbc_ctx_;
  EVP_CIPHER_CTX* aes_ecb_ctx_;
  EVP_CIPHER_CTX* aes_cbc_ctx_;
  EVP_MAC_CTX* hmac_ctx_;
  bool ok_ = false;
};

// Times |library| and |reference| alternately, a batch of calls each per
// iteration, and reports reference time / library time as "ratio": the
// median of the iterations' ratios, so that a pause of the machine that
// lands on one side of one iteration does not move it ("total_ratio" is the
// ratio of the summed times).
template <typename Library, typename ReferenceCall>
void RunRatio(benchmark::State& state, Library&& library, ReferenceCall&& reference) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 16;
  Clock::duration library_time{0}, reference_time{0};
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      library();
      benchmark::ClobberMemory();
    }
    const auto middle = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      reference();
      benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    library_time += middle - start;
    reference_time += end - middle;
    if (middle > start) {
      ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                       std::chrono::duration<double>(middle - start).count());
    }
  }
  if (!ratios.empty()) {
    const auto median = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), median, ratios.end());
    state.counters["ratio"] = *median;
  }
  if (library_time.count() > 0) {
    state.counters["total_ratio"] =
        static_cast<double>(reference_time.count()) / static_cast<double>(library_time.count());
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["library_ns"] =
      std::chrono::duration<double, std::nano>(library_time).count() / calls;
  state.counters["reference_ns"] =
      std::chrono::duration<double, std::nano>(reference_time).count() / calls;
}

// ---------------------------------------------------------------------------
// One benchmark per row of the speed table.
// ---------------------------------------------------------------------------

// FIX_DecryptDLL with AES, 1 KiB, against EVP AES-128-CBC decryption with a
// reused context (key and IV set per call).
void BM_FixDecryptAes_vs_EvpAes128Cbc(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const auto length = static_cast<uint32_t>(state.range(0));
  std::string library_data(length, '\x5A');
  std::string reference_data(length, '\x5A');
  RunRatio(
      state,
      [&] {
        benchmark::DoNotOptimize(
            FIX_DecryptDLL(2, kAesBdk, reinterpret_cast<uint8_t*>(library_data.data()), length));
      },
      [&] {
        ref.AesCbcDecrypt(kAesBdk, reinterpret_cast<uint8_t*>(reference_data.data()),
                          static_cast<int>(length));
      });
}
BENCHMARK(BM_FixDecryptAes_vs_EvpAes128Cbc)->Arg(1024);

// PIN_DecryptDLL mode 1 against the host derivation on OpenSSL's DES and a
// Triple-DES CBC decryption of the PIN block.
void BM_PinDecryptMode1_vs_OpensslDes(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const TdesKsn ksn = TdesKsnWithCounter(static_cast<uint32_t>(state.range(0)));
  uint8_t library_block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t reference_block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RunRatio(
      state,
      [&] { benchmark::DoNotOptimize(PIN_DecryptDLL(1, ksn.bytes, kBdk, library_block, 8)); },
      [&] {
        uint8_t key[16];
        ref.TdesTransactionKey(kBdk, ksn.bytes, key);
        key[7] ^= 0xFF;
        key[15] ^= 0xFF;
        ref.TdesCbcDecrypt(key, reference_block, 8);
      });
}
BENCHMARK(BM_PinDecryptMode1_vs_OpensslDes)->Arg(1)->Arg(0x000A5)->Arg(0x1FF800);

// MacDataAlgrithm with a 20-digit KSN and a 128-digit message against the
// same derivation plus OpenSSL HMAC (the texts decoded on both sides).
void BM_MacTdes_vs_OpensslDesHmac(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const TdesKsn ksn = TdesKsnWithCounter(static_cast<uint32_t>(state.range(0)));
  const std::string ksn_text = Hex(ksn.bytes, 10);
  uint8_t message[64];
  for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string message_text = Hex(message, 64);
  uint8_t mac[32];
  uint32_t mac_length = 0;
  RunRatio(
      state,
      [&] {
        benchmark::DoNotOptimize(MacDataAlgrithm(ksn_text.c_str(), 20, kBdkText, 32,
                                                 message_text.c_str(), 128, mac, &mac_length));
      },
      [&] {
        uint8_t bdk[16], ksn_bytes[10], message_bytes[64];
        std::size_t length = 0;
        OPENSSL_hexstr2buf_ex(bdk, sizeof(bdk), &length, kBdkText, '\0');
        OPENSSL_hexstr2buf_ex(ksn_bytes, sizeof(ksn_bytes), &length, ksn_text.c_str(), '\0');
        OPENSSL_hexstr2buf_ex(message_bytes, sizeof(message_bytes), &length, message_text.c_str(),
                              '\0');
        uint8_t key[16];
        ref.TdesTransactionKey(bdk, ksn_bytes, key);
        key[6] ^= 0xFF;
        key[14] ^= 0xFF;
        uint8_t out[32];
        ref.Hmac(key, message_bytes, 64, out);
        benchmark::DoNotOptimize(out);
      });
}
BENCHMARK(BM_MacTdes_vs_OpensslDesHmac)->Arg(1)->Arg(0x000A5)->Arg(0x1FF800);

// PIN_DecryptDLL mode 3 (AES DUKPT) against the same chain on EVP with one
// reused AES-128-ECB context, then an AES-128-CBC decryption of the block.
// The argument pair is the counter and whether the reference names the
// cipher on every step (1: EVP_EncryptInit_ex with EVP_aes_128_ecb(), as
// straightforward code does) or keys the context with the cipher fetched
// once (0).
void BM_PinDecryptMode3_vs_EvpChain(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const AesKsn ksn = AesKsnWithCounter(static_cast<uint32_t>(state.range(0)));
  const bool named = state.range(1) != 0;
  uint8_t library_block[16] = {};
  uint8_t reference_block[16] = {};
  RunRatio(
      state,
      [&] { benchmark::DoNotOptimize(PIN_DecryptDLL(3, ksn.bytes, kAesBdk, library_block, 16)); },
      [&] {
        uint8_t key[16];
        ref.AesWorkingKey(kAesBdk, ksn.bytes, 0x1000, key, named);
        ref.AesCbcDecrypt(key, reference_block, 16);
      });
}
// Counters with 1, 8 and 16 one-bits.
BENCHMARK(BM_PinDecryptMode3_vs_EvpChain)->ArgsProduct({{1, 0x00FF0000, 0xFFFF0000}, {0, 1}});

// An ISO 9564-1 format 4 PIN block of |pin| for |pan| under the AES DUKPT PIN
// key of |ksn|, enciphered by the reference: E(K, E(K, PIN field) XOR PAN
// field), as 32 hex digits.
std::string Format4BlockText(Reference& ref, const AesKsn& ksn, const char* pin, const char* pan) {
  uint8_t key[16];
  ref.AesWorkingKey(kAesBdk, ksn.bytes, 0x1000, key);
  uint8_t nibbles[32];
  const std::size_t pin_length = std::strlen(pin);
  nibbles[0] = 4;
  nibbles[1] = static_cast<uint8_t>(pin_length);
  for (std::size_t i = 0; i < 14; ++i) {
    nibbles[2 + i] = i < pin_length ? static_cast<uint8_t>(pin[i] - '0') : 0x0A;
  }
  for (std::size_t i = 16; i < 32; ++i) nibbles[i] = static_cast<uint8_t>((i * 7 + 3) & 15);
  uint8_t field[16];
  for (int i = 0; i < 16; ++i)
    field[i] = static_cast<uint8_t>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
  const std::size_t pan_length = std::strlen(pan);
  uint8_t pan_nibbles[32] = {static_cast<uint8_t>(pan_length - 12)};
  for (std::size_t i = 0; i < pan_length; ++i)
    pan_nibbles[1 + i] = static_cast<uint8_t>(pan[i] - '0');
  uint8_t pan_field[16];
  for (int i = 0; i < 16; ++i) {
    pan_field[i] = static_cast<uint8_t>((pan_nibbles[2 * i] << 4) | pan_nibbles[2 * i + 1]);
  }
  uint8_t middle[16];
  ref.AesEcb(key, field, middle);
  for (int i = 0; i < 16; ++i) middle[i] ^= pan_field[i];
  uint8_t block[16];
  ref.AesEcb(key, middle, block);
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(field, sizeof(field));
  return Hex(block, 16);
}

// Format4_PIN_Block_Decipherment case A against one PIN_DecryptDLL mode 3
// call of the same KSN: "ratio" is the time of the single call over that of
// the whole format 4 decipherment. The block is a valid one the reference
// enciphered, so the benchmark times the path that returns a PIN (and stops
// with an error if the library does not give that PIN back).
void BM_Format4CaseA_vs_PinDecryptMode3(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const AesKsn ksn = AesKsnWithCounter(static_cast<uint32_t>(state.range(0)));
  const std::string ksn_text = Hex(ksn.bytes, 12);
  const char pan[] = "4111111111111111";
  const std::string block_text = Format4BlockText(ref, ksn, "1234", pan);
  uint8_t block[16] = {};
  char pin[16];
  uint32_t pin_length = 0;
  if (Format4_PIN_Block_Decipherment(ksn_text.c_str(), 24, block_text.c_str(), 32, pan, 16,
                                     kAesBdkText, 32, pin, &pin_length) != 1 ||
      std::string(pin, pin_length) != "1234") {
    return state.SkipWithError("format 4 block not deciphered to its PIN");
  }
  RunRatio(
      state,
      [&] {
        benchmark::DoNotOptimize(Format4_PIN_Block_Decipherment(ksn_text.c_str(), 24,
                                                                block_text.c_str(), 32, pan, 16,
                                                                kAesBdkText, 32, pin, &pin_length));
      },
      [&] { benchmark::DoNotOptimize(PIN_DecryptDLL(3, ksn.bytes, kAesBdk, block, 16)); });
}
BENCHMARK(BM_Format4CaseA_vs_PinDecryptMode3)->Arg(1)->Arg(0x00FF0000)->Arg(0xFFFF0000);

// Data_DecryptDLL mode 1 at counter 0x1FFFFF (21 one-bits) against counter
// 1, on |length| bytes: "ratio" is the counter-1 time over the 0x1FFFFF time.
void BM_DataDecryptTop_vs_Counter1(benchmark::State& state) {
  const TdesKsn top = TdesKsnWithCounter(0x1FFFFF);
  const TdesKsn bottom = TdesKsnWithCounter(1);
  const auto length = static_cast<uint32_t>(state.range(0));
  std::string top_data(length, '\x33');
  std::string bottom_data(length, '\x33');
  RunRatio(
      state,
      [&] {
        benchmark::DoNotOptimize(Data_DecryptDLL(
            1, top.bytes, kBdk, reinterpret_cast<uint8_t*>(top_data.data()), length));
      },
      [&] {
        benchmark::DoNotOptimize(Data_DecryptDLL(
            1, bottom.bytes, kBdk, reinterpret_cast<uint8_t*>(bottom_data.data()), length));
      });
}
BENCHMARK(BM_DataDecryptTop_vs_Counter1)->Arg(16)->Arg(64)->Arg(1024);

// DecryptDLL at counter 0x1FF800 against counter 1 (16 bytes): "ratio" is the
// counter-1 time over the 0x1FF800 time.
void BM_DecryptDllTop_vs_Counter1(benchmark::State& state) {
  const TdesKsn top = TdesKsnWithCounter(0x1FF800);
  const TdesKsn bottom = TdesKsnWithCounter(1);
  uint8_t top_data[16] = {};
  uint8_t bottom_data[16] = {};
  const uint8_t iv[8] = {};
  RunRatio(
      state,
      [&] { benchmark::DoNotOptimize(DecryptDLL(1, kBdkText, top.bytes, 16, top_data, iv)); },
      [&] {
        benchmark::DoNotOptimize(DecryptDLL(1, kBdkText, bottom.bytes, 16, bottom_data, iv));
      });
}
BENCHMARK(BM_DecryptDllTop_vs_Counter1);

// Triple-DES CBC decryption through an export that runs TdesCipher
// (FIX_DecryptDLL key type 1) against EVP DES-EDE-CBC, keyed per call.
void BM_TdesCbc_vs_EvpDesEdeCbc(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const auto length = static_cast<uint32_t>(state.range(0));
  std::string library_data(length, '\x5A');
  std::string reference_data(length, '\x5A');
  RunRatio(
      state,
      [&] {
        benchmark::DoNotOptimize(
            FIX_DecryptDLL(1, kBdk, reinterpret_cast<uint8_t*>(library_data.data()), length));
      },
      [&] {
        ref.TdesCbcDecrypt(kBdk, reinterpret_cast<uint8_t*>(reference_data.data()),
                           static_cast<int>(length));
      });
}
BENCHMARK(BM_TdesCbc_vs_EvpDesEdeCbc)->Arg(1024);

// ---------------------------------------------------------------------------
// Throughput of the stateless exports on several threads at once.
// ---------------------------------------------------------------------------

void CountCalls(benchmark::State& state) {
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Throughput_PinDecryptMode1(benchmark::State& state) {
  const TdesKsn ksn = TdesKsnWithCounter(0x000A5);
  uint8_t block[8] = {};
  for (auto _ : state) benchmark::DoNotOptimize(PIN_DecryptDLL(1, ksn.bytes, kBdk, block, 8));
  CountCalls(state);
}

void BM_Throughput_PinDecryptMode3(benchmark::State& state) {
  const AesKsn ksn = AesKsnWithCounter(0x00FF0000);
  uint8_t block[16] = {};
  for (auto _ : state) benchmark::DoNotOptimize(PIN_DecryptDLL(3, ksn.bytes, kAesBdk, block, 16));
  CountCalls(state);
}

void BM_Throughput_FixDecryptAes(benchmark::State& state) {
  uint8_t data[1024] = {};
  for (auto _ : state) benchmark::DoNotOptimize(FIX_DecryptDLL(2, kAesBdk, data, sizeof(data)));
  CountCalls(state);
}

void BM_Throughput_MacTdes(benchmark::State& state) {
  const TdesKsn ksn = TdesKsnWithCounter(0x000A5);
  const std::string ksn_text = Hex(ksn.bytes, 10);
  const std::string message_text(128, '7');
  uint8_t mac[32];
  uint32_t mac_length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MacDataAlgrithm(ksn_text.c_str(), 20, kBdkText, 32,
                                             message_text.c_str(), 128, mac, &mac_length));
  }
  CountCalls(state);
}

void BM_Throughput_Format4CaseA(benchmark::State& state) {
  Reference ref;
  if (!ref.ok()) return state.SkipWithError("OpenSSL cipher unavailable");
  const AesKsn ksn = AesKsnWithCounter(1);
  const std::string ksn_text = Hex(ksn.bytes, 12);
  const char pan[] = "4111111111111111";
  const std::string block_text = Format4BlockText(ref, ksn, "1234", pan);
  char pin[16];
  uint32_t pin_length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Format4_PIN_Block_Decipherment(
        ksn_text.c_str(), 24, block_text.c_str(), 32, pan, 16, kAesBdkText, 32, pin, &pin_length));
  }
  CountCalls(state);
}

void BM_Throughput_DataDecryptTop(benchmark::State& state) {
  const TdesKsn ksn = TdesKsnWithCounter(0x1FFFFF);
  uint8_t data[64] = {};
  for (auto _ : state) benchmark::DoNotOptimize(Data_DecryptDLL(1, ksn.bytes, kBdk, data, 64));
  CountCalls(state);
}

#define DECRYPTDLL_THROUGHPUT(name) \
  BENCHMARK(name)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()
DECRYPTDLL_THROUGHPUT(BM_Throughput_PinDecryptMode1);
DECRYPTDLL_THROUGHPUT(BM_Throughput_PinDecryptMode3);
DECRYPTDLL_THROUGHPUT(BM_Throughput_FixDecryptAes);
DECRYPTDLL_THROUGHPUT(BM_Throughput_MacTdes);
DECRYPTDLL_THROUGHPUT(BM_Throughput_Format4CaseA);
DECRYPTDLL_THROUGHPUT(BM_Throughput_DataDecryptTop);

}  // namespace

BENCHMARK_MAIN();
