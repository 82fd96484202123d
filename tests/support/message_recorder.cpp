// MessageRecorder, the tests' message handler. Kept apart from the other
// helpers: it is the only one that calls the library (through the header's
// imported DecryptDLL_SetMessageHandler).
#include "DecryptDLL.h"
#include "support/test_util.h"

namespace decryptdll::test {

MessageRecorder::MessageRecorder() { DecryptDLL_SetMessageHandler(&MessageRecorder::Handle, this); }

MessageRecorder::~MessageRecorder() { DecryptDLL_SetMessageHandler(nullptr, nullptr); }

std::vector<std::string> MessageRecorder::texts() const {
  std::vector<std::string> out;
  for (const auto& message : messages_) out.push_back(message.text);
  return out;
}

int DECRYPTDLL_CALL MessageRecorder::Handle(void* context, const char* text, const char* caption,
                                            unsigned type) {
  auto* self = static_cast<MessageRecorder*>(context);
  self->messages_.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  if (self->answers_.empty()) return 1;
  const int answer = self->answers_.front();
  self->answers_.pop_front();
  return answer;
}

}  // namespace decryptdll::test
