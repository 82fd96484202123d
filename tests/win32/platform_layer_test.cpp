// The library's platform layer on Windows, seen at DecryptDLL.dll's imports:
// without a handler every operator message is a MessageBoxA call with the
// text, caption and buttons the handler would have received, and its answer
// is the button pressed; the fixed pauses are Sleep(100).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound_exports.h"
#include "host_harness.h"
#include "import_hook.h"
#include "loaded_dll.h"

namespace host_test {
namespace {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
std::vector<MessageBoxCall> message_boxes;
int message_box_answer = IDOK;
std::vector<DWORD> sleeps;

int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  message_boxes.push_back(
      {owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  return message_box_answer;
}

void WINAPI RecordSleep(DWORD milliseconds) { sleeps.push_back(milliseconds); }

const Exports& Dll() { return BoundExports(); }

// Runs |call| once with the recording handler and once without a handler,
// MessageBoxA hooked, and checks both routes saw the same messages.
template <typename Call>
void ExpectMessageBoxesAsHandled(Call call, std::size_t expected_count) {
  std::vector<BoundMessage> handled;
  {
    BoundMessageLog log;
    call();
    handled = log.messages();
  }
  ASSERT_EQ(handled.size(), expected_count);
  message_boxes.clear();
  {
    ImportHook hook(LoadedDll(), "user32.dll", "MessageBoxA",
                    reinterpret_cast<void*>(&RecordMessageBox));
    ASSERT_TRUE(hook.installed()) << "DecryptDLL.dll does not import MessageBoxA";
    Dll().DecryptDLL_SetMessageHandler(nullptr, nullptr);
    call();
  }
  ASSERT_EQ(message_boxes.size(), expected_count);
  for (std::size_t i = 0; i < expected_count; ++i) {
    SCOPED_TRACE(handled[i].text);
    EXPECT_EQ(message_boxes[i].owner, nullptr);
    EXPECT_EQ(message_boxes[i].text, handled[i].text);
    EXPECT_EQ(message_boxes[i].caption, handled[i].caption);
    EXPECT_EQ(message_boxes[i].type, handled[i].type);
  }
}

TEST(PlatformLayer, MessagesWithoutAHandlerAreMessageBoxes) {
  // An OK box under the application's title...
  ExpectMessageBoxesAsHandled(
      [] {
        Text key(""), account("0000401234567890");
        uint8_t block[8] = {}, out[8] = {};
        EXPECT_EQ(Dll().MKSKDecryptTDES(key.c_str(), account.data(), 0, block, out), 0);
      },
      1);
  EXPECT_EQ(message_boxes[0].text, "Key Length Error !");
  EXPECT_EQ(message_boxes[0].type, static_cast<UINT>(MB_OK));
  // ... and the OK/Cancel confirmation of a format 4 PAN without its check
  // digit, answered Cancel.
  message_box_answer = IDCANCEL;
  ExpectMessageBoxesAsHandled(
      [] {
        Text ksn("FFFF9876543210E000000001"), bdk(kTestBdk), pan("411111111111111"),
            block("00112233445566778899AABBCCDDEEFF");
        char pin[16] = {};
        uint32_t pin_length = 0;
        Dll().Format4_PIN_Block_Decipherment(ksn.c_str(), ksn.length(), bdk.c_str(), bdk.length(),
                                             pan.c_str(), pan.length(), block.c_str(),
                                             block.length(), pin, &pin_length);
      },
      1);
  message_box_answer = IDOK;
  EXPECT_EQ(message_boxes[0].caption, "Error");
  EXPECT_EQ(message_boxes[0].type, static_cast<UINT>(MB_OKCANCEL));
}

TEST(PlatformLayer, InitialKeyLoadsPauseWithSleep100) {
  ImportHook hook(LoadedDll(), "kernel32.dll", "Sleep", reinterpret_cast<void*>(&RecordSleep));
  ASSERT_TRUE(hook.installed()) << "DecryptDLL.dll does not import Sleep";
  sleeps.clear();
  Text ksn("FFFF9876543210E0"), bdk(kTestBdk);
  uint8_t status[15], ksn_packet[35], key_packet[59];
  ASSERT_EQ(Dll().LoadDukptKey(ksn.c_str(), bdk.c_str(), status, ksn_packet, key_packet), 1);
  ASSERT_FALSE(sleeps.empty());
  for (DWORD milliseconds : sleeps) EXPECT_EQ(milliseconds, 100u);
}

}  // namespace
}  // namespace host_test
