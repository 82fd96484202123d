// One-line rendering of a certificate's subject name.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "frame/openssl_deleters.h"
#include "pki/pki.h"

namespace decryptdll {
namespace {

// The rendered text is at most 1023 characters, and at most 255 bytes of each
// attribute value are used.
constexpr std::size_t kMaxText = 1023;
constexpr std::size_t kMaxValue = 255;

struct SubjectAttribute {
  int nid;
  std::string_view prefix;
  std::string_view separator;
};

constexpr SubjectAttribute kAttributes[] = {
    {NID_countryName, "C=", ", "},
    {NID_organizationName, "O=", ", "},
    {NID_organizationalUnitName, "OU=", ", "},
    {NID_commonName, "CN=", ""},
};

class SubjectText {
 public:
  bool Append(std::string_view piece) {
    if (piece.size() > kMaxText - length_) return false;
    std::copy(piece.begin(), piece.end(), text_.begin() + length_);
    length_ += piece.size();
    return true;
  }
  std::string_view View() const { return std::string_view(text_.data(), length_); }

 private:
  std::array<char, kMaxText> text_{};
  std::size_t length_ = 0;
};

// The value of the first entry of |nid|, as stored, up to 255 bytes and up
// to its first NUL (the value is text).
std::string_view FirstValue(const X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (data == nullptr || ASN1_STRING_length(data) <= 0) return {};
  const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(data));
  const std::size_t length =
      std::min(static_cast<std::size_t>(ASN1_STRING_length(data)), kMaxValue);
  return std::string_view(bytes, strnlen(bytes, length));
}

}  // namespace

bool RenderSubjectName(std::span<const uint8_t> der, char* out, int32_t* capacity) noexcept {
  if (out == nullptr || capacity == nullptr || *capacity <= 0) return false;
  const auto room = static_cast<std::size_t>(*capacity);
  std::memset(out, 0, room);

  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return false;
  }
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate) return false;
  const X509_NAME* subject = X509_get_subject_name(certificate.get());
  if (subject == nullptr) return false;

  SubjectText text;
  for (const SubjectAttribute& attribute : kAttributes) {
    const std::string_view value = FirstValue(subject, attribute.nid);
    if (value.empty()) continue;
    if (!text.Append(attribute.prefix) || !text.Append(value) ||
        !text.Append(attribute.separator)) {
      return false;
    }
  }
  const std::string_view rendered = text.View();
  if (rendered.size() + 1 > room) return false;
  std::copy(rendered.begin(), rendered.end(), out);
  *capacity = static_cast<int32_t>(rendered.size());
  return true;
}

}  // namespace decryptdll
