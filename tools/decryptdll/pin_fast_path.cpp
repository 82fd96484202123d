// The fast path of the batch command's PIN lines (see pin_fast_path.h).
#include "pin_fast_path.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <string>

#include "DecryptDLL.h"
#include "command.h"
#include "library_internals.h"

namespace decryptdll_tool {
namespace {

// The value of each hex digit of either case; 0xFF for any other byte.
constexpr auto kHexValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(0xFF);
  for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    values['A' + c] = values['a' + c] = static_cast<uint8_t>(10 + c);
  }
  return values;
}();

// Decodes |text|, exactly 2 * |size| hex digits of either case (the normal
// path also takes spaces; such a line is its own); false for anything else.
bool DecodeHex(std::string_view text, uint8_t* out, std::size_t size) noexcept {
  if (text.size() != 2 * size) return false;
  unsigned bad = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned high = kHexValues[static_cast<unsigned char>(text[2 * i])];
    const unsigned low = kHexValues[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= high | low;
    out[i] = static_cast<uint8_t>(high << 4 | (low & 0x0F));
  }
  return (bad & 0x80) == 0;
}

// Upper-case hex of |size| bytes and a NUL into |out| (2 * |size| + 1).
void EncodeHex(const uint8_t* bytes, std::size_t size, char* out) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * size] = '\0';
}

bool IsPan(std::string_view pan) noexcept {
  if (pan.empty() || pan.size() > 19) return false;
  for (const char c : pan) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

decryptdll_key_t BdkHandles::Get(int algorithm, const uint8_t bdk[16]) {
  for (std::size_t i = 0; i < count_; ++i) {
    Entry& entry = entries_[i];
    if (entry.algorithm == algorithm && CRYPTO_memcmp(entry.bytes.data(), bdk, 16) == 0) {
      return entry.key;
    }
  }
  if (count_ == kMaxHandles) return nullptr;
  Entry& entry = entries_[count_];
  if (decryptdll_key_create(&entry.key, algorithm, DECRYPTDLL_USAGE_BDK, bdk, 16) !=
      DECRYPTDLL_OK) {
    entry.key = nullptr;
    return nullptr;
  }
  entry.algorithm = algorithm;
  std::memcpy(entry.bytes.data(), bdk, 16);
  ++count_;
  return entry.key;
}

void BdkHandles::StartRun() {
  if (count_ == kMaxHandles) Clear();
}

void BdkHandles::Clear() noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    decryptdll_key_destroy(entries_[i].key);
    entries_[i].key = nullptr;
    OPENSSL_cleanse(entries_[i].bytes.data(), entries_[i].bytes.size());
  }
  count_ = 0;
}

void PinLineBatch::Clear() noexcept {
  // The clear PINs, the PANs and the BDKs.
  if (!items_.empty()) OPENSSL_cleanse(items_.data(), items_.size() * sizeof(items_[0]));
  if (!lines_.empty()) OPENSSL_cleanse(lines_.data(), lines_.size() * sizeof(lines_[0]));
  items_.clear();
  lines_.clear();
  ids_.clear();
}

bool PinLineBatch::Take(std::string_view line, std::size_t index) {
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
  if (!reader_.Read(line, text_)) return false;
  const bool aes = text_.ksn.size() == 24;
  if (!aes && text_.ksn.size() != 20) return false;
  if (!IsPan(text_.pan)) return false;
  Line& taken = lines_.emplace_back();
  taken.index = index;
  taken.ksn_length = aes ? 12 : 10;
  taken.block_length = aes ? 16 : 8;
  const bool decoded = DecodeHex(text_.ksn, taken.ksn.data(), taken.ksn_length) &&
                       DecodeHex(text_.block, taken.block.data(), taken.block_length) &&
                       DecodeHex(text_.bdk, taken.bdk_bytes.data(), taken.bdk_bytes.size());
  if (decoded) {
    taken.bdk = bdks_.Get(aes ? DECRYPTDLL_ALGORITHM_AES : DECRYPTDLL_ALGORITHM_TDES,
                          taken.bdk_bytes.data());
  }
  std::memcpy(taken.pan.data(), text_.pan.data(), text_.pan.size());
  taken.pan_length = taken.pan_given_length = text_.pan.size();
  bool complete = true;
  if (!aes && !internals::LuhnPasses(text_.pan)) {
    // Format 0 through the legacy export: the PAN as given is the account
    // number without its check digit; complete it for the interface.
    complete = taken.pan_length < 19;
    if (complete) {
      ++taken.pan_length;
      for (char digit = '0'; digit <= '9'; ++digit) {
        taken.pan[taken.pan_length - 1] = digit;
        if (internals::LuhnPasses({taken.pan.data(), taken.pan_length})) break;
      }
    }
  }
  if (taken.bdk == nullptr || !complete) {
    OPENSSL_cleanse(&taken, sizeof taken);
    lines_.pop_back();
    return false;
  }
  ids_.push_back(std::move(text_.id));
  return true;
}

void PinLineBatch::Decipher(std::size_t threads) {
  items_.assign(lines_.size(), decryptdll_dukpt_pin_item{});
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    const Line& line = lines_[k];
    decryptdll_dukpt_pin_item& item = items_[k];
    const bool aes = line.ksn_length == 12;
    item.request.base_key = line.bdk;
    item.request.source = aes ? DECRYPTDLL_DUKPT_FROM_BDK_LEGACY : DECRYPTDLL_DUKPT_FROM_BDK;
    item.request.ksn = line.ksn.data();
    item.request.ksn_len = line.ksn_length;
    item.request.key = aes ? DECRYPTDLL_AES_DUKPT_PIN_ENCRYPTION : DECRYPTDLL_TDES_DUKPT_PIN;
    item.request.working_key_type = aes ? DECRYPTDLL_WORKING_KEY_AES128 : 0;
    item.format = aes ? DECRYPTDLL_PIN_FORMAT_4 : DECRYPTDLL_PIN_FORMAT_0;
    item.pan = line.pan.data();
    item.pan_len = line.pan_length;
    item.block = line.block.data();
    item.block_len = line.block_length;
  }
  if (items_.empty()) return;
  // A call that cannot read the items leaves every one to the normal path.
  if (decryptdll_dukpt_pin_decipher_batch(items_.data(), items_.size(), threads) != DECRYPTDLL_OK) {
    for (decryptdll_dukpt_pin_item& item : items_) item.status = DECRYPTDLL_ERROR_INTERNAL;
  }
  for (std::size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].status == DECRYPTDLL_OK) continue;
    if (DecipherAsThePinCommand(lines_[k], items_[k])) items_[k].status = DECRYPTDLL_OK;
  }
}

bool PinLineBatch::DecipherAsThePinCommand(const Line& line, decryptdll_dukpt_pin_item& item) {
  // The arguments as Pin (transactions.cpp) hands them over: upper-case hex
  // texts of the decoded values and the PAN as given.
  char bdk[33], ksn[25], block[33];
  EncodeHex(line.bdk_bytes.data(), line.bdk_bytes.size(), bdk);
  EncodeHex(line.ksn.data(), line.ksn_length, ksn);
  EncodeHex(line.block.data(), line.block_length, block);
  const auto ksn_count = static_cast<int32_t>(2 * line.ksn_length);
  const auto block_count = static_cast<int32_t>(2 * line.block_length);
  const auto pan_count = static_cast<int32_t>(line.pan_given_length);
  char pin[33] = {};
  uint32_t length = 0;
  const int32_t done =
      line.ksn_length == 12
          // AES DUKPT format 4 under the library's AES initial key.
          ? FormatX_PIN_Block_Decipherment(0, 2, ksn, ksn_count, bdk, 32, line.pan.data(),
                                           pan_count, block, block_count, pin, &length)
          // Triple-DES DUKPT format 0.
          : Format4_PIN_Block_Decipherment(ksn, ksn_count, bdk, 32, line.pan.data(), pan_count,
                                           block, block_count, pin, &length);
  OPENSSL_cleanse(bdk, sizeof bdk);
  const bool deciphered = done == 1 && length >= 4 && length < sizeof item.pin;
  if (deciphered) {
    std::memcpy(item.pin, pin, length);
    item.pin[length] = '\0';
    item.pin_len = length + 1;
  }
  OPENSSL_cleanse(pin, sizeof pin);
  return deciphered;
}

bool PinLineBatch::AppendAnswer(std::size_t k, std::size_t number, WipedText& out) const {
  const decryptdll_dukpt_pin_item& item = items_[k];
  if (item.status != DECRYPTDLL_OK || item.pin_len < 5 || item.pin_len > 13) return false;
  // As the normal path writes it: {"line":N,"id":ID,"op":"pin","pin":"1234"}.
  constexpr std::string_view kLine = "{\"line\":";
  constexpr std::string_view kId = ",\"id\":";
  constexpr std::string_view kPin = ",\"op\":\"pin\",\"pin\":\"";
  constexpr std::string_view kEnd = "\"}\n";
  char digits[24];
  std::size_t count = 0;
  for (std::size_t n = number;; n /= 10) {
    digits[sizeof digits - ++count] = static_cast<char>('0' + n % 10);
    if (n < 10) break;
  }
  const std::string& id = ids_[k];
  const std::size_t pin_length = item.pin_len - 1;
  out.Reserve(out.size() + kLine.size() + count + (id.empty() ? 0 : kId.size() + id.size()) +
              kPin.size() + pin_length + kEnd.size());
  out.Append(kLine);
  out.Append(digits + sizeof digits - count, count);
  if (!id.empty()) {
    out.Append(kId);
    out.Append(id);
  }
  out.Append(kPin);
  out.Append(item.pin, pin_length);
  out.Append(kEnd);
  return true;
}

}  // namespace decryptdll_tool
