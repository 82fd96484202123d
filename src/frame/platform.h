// The library's small platform layer: operator message boxes and the fixed
// pauses of the key-load and activation calls.
#pragma once

#include "DecryptDLL.h"

namespace decryptdll {

// Windows message-box types used by the library.
inline constexpr unsigned kMessageBoxOk = 0;
inline constexpr unsigned kMessageBoxOkCancel = 1;

// Buttons a message box answers with.
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonCancel = 2;

// Caption of the messages the application framework shows under its own
// title.
inline constexpr const char* kApplicationTitle = "DecryptDLL";

// ShowMessageBox shows a modal message and returns the button pressed. It goes
// to the host's handler when one is installed; otherwise to the system
// message box on Windows, and elsewhere it is answered OK unseen.
int ShowMessageBox(const char* text, const char* caption, unsigned type);

// ShowMessage is the framework's message box: the application title as
// caption and an OK button.
inline int ShowMessage(const char* text) {
  return ShowMessageBox(text, kApplicationTitle, kMessageBoxOk);
}

// SetMessageHandler routes the messages of every thread to |handler| from
// the next message on. A message already being shown keeps its route.
void SetMessageHandler(DecryptDLL_MessageHandler handler, void* context);

// SleepMilliseconds blocks the calling thread for |milliseconds|, or hands
// the pause to the replacement a test installed (test_seam.h).
void SleepMilliseconds(unsigned milliseconds);

}  // namespace decryptdll
