// decryptdll_version() as a host calls it: the library reports the version
// its header was written with (decryptdll/version.h), and the header's
// macros spell that string.
#include "decryptdll/version.h"

#include <gtest/gtest.h>

#include <string>

#include "bound_exports.h"

namespace host_test {
namespace {

TEST(InterfaceVersion, TheLibraryReportsTheHeadersVersion) {
  const char* version = BoundExports().decryptdll_version();
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, DECRYPTDLL_VERSION_STRING);
  // A static string: the same on every call.
  EXPECT_EQ(BoundExports().decryptdll_version(), version);
}

TEST(InterfaceVersion, TheMacrosSpellTheString) {
  const std::string spelled = std::to_string(DECRYPTDLL_VERSION_MAJOR) + "." +
                              std::to_string(DECRYPTDLL_VERSION_MINOR) + "." +
                              std::to_string(DECRYPTDLL_VERSION_PATCH);
  EXPECT_EQ(spelled, DECRYPTDLL_VERSION_STRING);
  // The interface (decryptdll_version, the key-block exports) is 1.1 or later.
  EXPECT_GE(DECRYPTDLL_VERSION_MAJOR * 100 + DECRYPTDLL_VERSION_MINOR, 101);
}

}  // namespace
}  // namespace host_test
