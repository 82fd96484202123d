// The exports' argument policy: null pointers, counted texts and the checked
// boundary.
#include "frame/export_arguments.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "frame/export_guard.h"

namespace decryptdll {
namespace {

TEST(ExportArguments, PresentWhenNoPointerIsNull) {
  const int a = 1;
  const char b = 'b';
  EXPECT_TRUE(Present(&a, &b));
  EXPECT_FALSE(Present(&a, static_cast<const char*>(nullptr)));
  EXPECT_FALSE(Present(static_cast<const int*>(nullptr), &b));
  // The condition says whether the pointer is needed at all: a null passes when it is false and is
  // refused when it is true.
  EXPECT_TRUE(PresentWhen(false, static_cast<const int*>(nullptr)));
  EXPECT_FALSE(PresentWhen(true, static_cast<const int*>(nullptr)));
  EXPECT_TRUE(PresentWhen(true, &a));
}

// The count is an upper bound, so one larger than the text is harmless, and a zero or negative
// count or a null pointer gives empty text.
TEST(ExportArguments, CutTextStopsAtTheCountOrTheTerminator) {
  const char* text = "0123456789";
  EXPECT_EQ(CutText(text, 4), "0123");
  EXPECT_EQ(CutText(text, 10), "0123456789");
  EXPECT_EQ(CutText(text, 50), "0123456789");  // shorter text: all of it
  EXPECT_EQ(CutText(text, 0), "");
  EXPECT_EQ(CutText(text, -5), "");
  EXPECT_EQ(CutText(nullptr, 5), "");
  EXPECT_EQ(LeadingText(text, 4), "0123");
  EXPECT_EQ(LeadingText(text, 50), "0123456789");
  EXPECT_EQ(LeadingText(text, 0), "");
  EXPECT_EQ(LeadingText(nullptr, 5), "");
}

// The first argument is the answer for a refusal, the second tells whether the arguments passed;
// the run counter proves that a refused call never enters the body.
TEST(ExportArguments, CheckedExportRefusesBeforeRunningTheBody) {
  int runs = 0;
  EXPECT_EQ(CheckedExport<int>(0, false, [&] { return ++runs; }), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(CheckedExport<int>(0, true, [&] { return ++runs; }), 1);
  // An exception from the body ends in the same refusal value; 9 is used here so that it can't be
  // confused with a default of 0.
  EXPECT_EQ(CheckedExport<int>(9, true, []() -> int { throw std::runtime_error("x"); }), 9);
}

}  // namespace
}  // namespace decryptdll
