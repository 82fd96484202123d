// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "DecryptDLL.h"

namespace decryptdll::test {

using Bytes = std::vector<uint8_t>;

// Upper-case hex of |data|.
std::string Hex(const uint8_t* data, std::size_t length);
inline std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }

// Decodes hex text, ignoring spaces; a bad digit or an odd count fails the
// calling test.
Bytes FromHex(const std::string& text);

// |count| bytes of |bytes| from |from|; a range past the end fails the
// calling test and gives |count| zero bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count);

// Bytes from OpenSSL's CSPRNG.
Bytes RandomBytes(std::size_t length);

struct RecordedMessage {
  std::string text;
  std::string caption;
  unsigned type;
};

// Installs a message handler for its lifetime that records every message box
// and answers with the queued buttons (OK once the queue is empty).
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  void QueueAnswer(int button) { answers_.push_back(button); }
  const std::vector<RecordedMessage>& messages() const { return messages_; }
  std::vector<std::string> texts() const;
  void Clear() { messages_.clear(); }

 private:
  static int DECRYPTDLL_CALL Handle(void* context, const char* text, const char* caption,
                                    unsigned type);

  std::vector<RecordedMessage> messages_;
  std::deque<int> answers_;
};

}  // namespace decryptdll::test
