#include <gtest/gtest.h>

#include <cstdio>
#include <type_traits>

#include "DecryptDLL.h"
#include "frame/exports.h"
#include "frame/settings.h"
#include "support/test_util.h"

namespace decryptdll {
namespace {

TEST(MessageBox, GoesToTheInstalledHandlerInOrder) {
  test::MessageRecorder recorder;
  recorder.QueueAnswer(kButtonCancel);
  EXPECT_EQ(ShowMessageBox("first", "Error", kMessageBoxOkCancel), kButtonCancel);
  EXPECT_EQ(ShowMessage("second"), kButtonOk);
  ASSERT_EQ(recorder.messages().size(), 2u);
  EXPECT_EQ(recorder.messages()[0].text, "first");
  EXPECT_EQ(recorder.messages()[0].caption, "Error");
  EXPECT_EQ(recorder.messages()[0].type, kMessageBoxOkCancel);
  EXPECT_EQ(recorder.messages()[1].text, "second");
  EXPECT_EQ(recorder.messages()[1].caption, kApplicationTitle);
  EXPECT_EQ(recorder.messages()[1].type, kMessageBoxOk);
}

TEST(MessageBox, WithoutHandlerIsAnsweredOk) {
#if defined(_WIN32)
  GTEST_SKIP() << "on Windows a message without a handler is the system message box";
#endif
  DecryptDLL_SetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(ShowMessageBox("unseen", "caption", kMessageBoxOkCancel), kButtonOk);
}

TEST(Applink, ReturnsTheSameFilledTableEveryCall) {
  void* first = OPENSSL_Applink();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OPENSSL_Applink(), first);
  auto* const* slots = static_cast<void* const*>(first);
  const auto count = reinterpret_cast<uintptr_t>(slots[0]);
  ASSERT_EQ(count, 22u);
  for (uintptr_t i = 1; i <= count; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  // The slots follow OpenSSL's applink order: stdout at 2, fread and fwrite
  // at 6 and 7, over the runtime the library runs on.
  using StreamGetter = FILE* (*)();
  EXPECT_EQ(reinterpret_cast<StreamGetter>(slots[2])(), stdout);
  EXPECT_EQ(slots[6], reinterpret_cast<void*>(&fread));
  EXPECT_EQ(slots[7], reinterpret_cast<void*>(&fwrite));
}

TEST(Applink, HasTheOpenSslPrototype) {
  // On Windows the export is OpenSSL's own applink, void **OPENSSL_Applink(void);
  // the public declaration has to be the same function type.
  using OpenSslApplink = void**(DECRYPTDLL_CDECL*)(void);
  EXPECT_TRUE((std::is_same_v<decltype(&OPENSSL_Applink), OpenSslApplink>));
}

TEST(GuardExport, TurnsExceptionsIntoTheFailureResult) {
  EXPECT_EQ(GuardExport<int>(0, [] { return 7; }), 7);
  EXPECT_EQ(GuardExport<int>(0, []() -> int { throw std::runtime_error("x"); }), 0);
}

}  // namespace
}  // namespace decryptdll
