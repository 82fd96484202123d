#include <gtest/gtest.h>
#include <openssl/objects.h>

#include "DecryptDLL.h"
#include "pki_test_keys.h"

namespace decryptdll {
namespace {

using test::Bytes;
using test::SubjectEntries;

struct SubjectCase {
  const char* name;
  SubjectEntries subject;
  std::string expected;
};

void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

class SubjectName : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectName, RendersCountryOrganizationUnitAndCommonName) {
  const SubjectCase& c = GetParam();
  const Bytes der = test::SelfSignedCertificate(test::Rsa2048(), c.subject);
  std::string out(1100, 'x');
  int32_t length = static_cast<int32_t>(out.size());
  ASSERT_EQ(getX509CertificationSubjectName(der.data(), static_cast<int32_t>(der.size()),
                                            out.data(), &length),
            1);
  ASSERT_EQ(length, static_cast<int32_t>(c.expected.size()));
  EXPECT_EQ(out.substr(0, c.expected.size()), c.expected);
  // The rest of the buffer is cleared, so the text is NUL-terminated.
  EXPECT_EQ(out.substr(c.expected.size()), std::string(out.size() - c.expected.size(), '\0'));
}

const std::string k255(255, 'v');

INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectName,
    ::testing::Values(
        SubjectCase{"AllFour",
                    {{NID_countryName, "US"},
                     {NID_organizationName, "Acme"},
                     {NID_organizationalUnitName, "Payments"},
                     {NID_commonName, "Reader 7"}},
                    "C=US, O=Acme, OU=Payments, CN=Reader 7"},
        SubjectCase{"StoredInAnotherOrder",
                    {{NID_commonName, "Reader 7"},
                     {NID_organizationalUnitName, "Payments"},
                     {NID_countryName, "US"},
                     {NID_organizationName, "Acme"}},
                    "C=US, O=Acme, OU=Payments, CN=Reader 7"},
        SubjectCase{"WithoutCommonNameEndsInASeparator",
                    {{NID_countryName, "DE"}, {NID_organizationName, "Acme"}},
                    "C=DE, O=Acme, "},
        SubjectCase{"OnlyCommonName", {{NID_commonName, "Solo"}}, "CN=Solo"},
        SubjectCase{"FirstEntryOfATypeAndOthersIgnored",
                    {{NID_localityName, "Berlin"},
                     {NID_commonName, "first"},
                     {NID_stateOrProvinceName, "BE"},
                     {NID_commonName, "second"},
                     {NID_organizationalUnitName, "Unit"}},
                    "OU=Unit, CN=first"},
        SubjectCase{"EmptyValueIsLeftOut",
                    {{NID_countryName, ""}, {NID_organizationName, "Acme"}},
                    "O=Acme, "},
        SubjectCase{"ValueCutAt255Bytes", {{NID_commonName, std::string(300, 'v')}}, "CN=" + k255},
        SubjectCase{"NoAttributesGiveAnEmptyText", {{NID_localityName, "Town"}}, ""}),
    [](const ::testing::TestParamInfo<SubjectCase>& info) { return info.param.name; });

class SubjectNameCapacity : public ::testing::Test {
 protected:
  const std::string text_ = "C=US, CN=Device";
  const Bytes der_ = test::SelfSignedCertificate(
      test::Rsa2048(), {{NID_countryName, "US"}, {NID_commonName, "Device"}});

  int32_t Render(char* out, int32_t* length) {
    return getX509CertificationSubjectName(der_.data(), static_cast<int32_t>(der_.size()), out,
                                           length);
  }
};

TEST_F(SubjectNameCapacity, NeedsRoomForTheTerminatingNul) {
  const auto size = static_cast<int32_t>(text_.size());
  std::string exact(text_.size(), 'x');
  int32_t length = size;
  EXPECT_EQ(Render(exact.data(), &length), 0);
  EXPECT_EQ(length, size);
  EXPECT_EQ(exact, std::string(text_.size(), '\0'));

  std::string room(text_.size() + 1, 'x');
  length = size + 1;
  ASSERT_EQ(Render(room.data(), &length), 1);
  EXPECT_EQ(length, size);
  EXPECT_EQ(room, text_ + '\0');
}

TEST_F(SubjectNameCapacity, RefusesBadBuffersWithoutWriting) {
  char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  int32_t zero = 0;
  EXPECT_EQ(Render(out, &zero), 0);
  EXPECT_EQ(zero, 0);
  int32_t negative = -4;
  EXPECT_EQ(Render(out, &negative), 0);
  EXPECT_EQ(std::string(out, 8), "xxxxxxxx");
  int32_t length = 8;
  EXPECT_EQ(Render(nullptr, &length), 0);
  EXPECT_EQ(Render(out, nullptr), 0);
  EXPECT_EQ(std::string(out, 8), "xxxxxxxx");
}

TEST(SubjectNameRefusals, UndecodableDerAndOverlongText) {
  Bytes der = test::SelfSignedCertificate(test::Rsa2048());
  der.resize(der.size() - 10);
  std::string out(64, 'x');
  int32_t length = 64;
  EXPECT_EQ(getX509CertificationSubjectName(der.data(), static_cast<int32_t>(der.size()),
                                            out.data(), &length),
            0);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(out, std::string(64, '\0'));
  const uint8_t garbage[4] = {0x30, 0x03, 0x02, 0x01};
  EXPECT_EQ(getX509CertificationSubjectName(garbage, 4, out.data(), &length), 0);

  // Four values of 255 bytes make 1036 characters, beyond the 1023 the
  // text holds; three fit.
  const std::string v(255, 'v');
  const Bytes four = test::SelfSignedCertificate(test::Rsa2048(), {{NID_countryName, v},
                                                                   {NID_organizationName, v},
                                                                   {NID_organizationalUnitName, v},
                                                                   {NID_commonName, v}});
  std::string big(4096, 'x');
  length = 4096;
  EXPECT_EQ(getX509CertificationSubjectName(four.data(), static_cast<int32_t>(four.size()),
                                            big.data(), &length),
            0);
  const Bytes three = test::SelfSignedCertificate(
      test::Rsa2048(), {{NID_countryName, v}, {NID_organizationName, v}, {NID_commonName, v}});
  ASSERT_EQ(getX509CertificationSubjectName(three.data(), static_cast<int32_t>(three.size()),
                                            big.data(), &length),
            1);
  EXPECT_EQ(length, 2 + 255 + 2 + 2 + 255 + 2 + 3 + 255);
}

}  // namespace
}  // namespace decryptdll
