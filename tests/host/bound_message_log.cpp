// The recording message handler of the cases written against the bound
// exports.
#include "bound_exports.h"

namespace host_test {

BoundMessageLog::BoundMessageLog() {
  BoundExports().DecryptDLL_SetMessageHandler(&BoundMessageLog::Record, this);
}

BoundMessageLog::~BoundMessageLog() {
  BoundExports().DecryptDLL_SetMessageHandler(nullptr, nullptr);
}

std::vector<std::string> BoundMessageLog::texts() const {
  std::vector<std::string> out;
  for (const BoundMessage& message : messages_) out.push_back(message.text);
  return out;
}

int DECRYPTDLL_CALL BoundMessageLog::Record(void* context, const char* text, const char* caption,
                                            unsigned type) {
  auto* self = static_cast<BoundMessageLog*>(context);
  self->messages_.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  return 1;
}

}  // namespace host_test
