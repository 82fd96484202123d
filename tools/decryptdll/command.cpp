// The request, result and command table shared by the command line and the
// batch runner, and the operator-message handler.
#include "command.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>

#include "DecryptDLL.h"

namespace decryptdll_tool {

Request::~Request() {
  for (auto& [name, value] : values_) WipeString(value.text);
}

void Request::Set(const std::string& name, const std::string& shown_as, std::string value) {
  Value& slot = values_[name];
  WipeString(slot.text);
  slot.shown_as = shown_as;
  slot.text = std::move(value);
  WipeString(value);
}

const std::string& Request::Get(const std::string& name, const std::string& expected) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    throw UsageError(Shown(name),
                     "missing; expected " + expected +
                         (command_line_ ? " (or - to read it from standard input)" : ""));
  }
  return found->second.text;
}

std::string Request::GetOr(const std::string& name, const std::string& fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() ? fallback : found->second.text;
}

bool Request::Flag(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.text == "false") return false;
  if (found->second.text == "true") return true;
  throw UsageError(Shown(name), "expected true or false");
}

std::string Request::Shown(const std::string& name) const {
  const auto found = values_.find(name);
  if (found != values_.end()) return found->second.shown_as;
  if (!command_line_) return name;
  // Positional arguments are upper case; options have dashes.
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') return name;
  }
  return "--" + name;
}

void Result::Add(const std::string& name, const Json& value, Line line) {
  fields[name] = value;
  if (line == kJsonOnly) return;
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (value.is_boolean()) text = value.get<bool>() ? "yes" : "no";
  lines.push_back(line == kBare ? text : name + ": " + text);
}

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> all;
    AddKeyCommands(all);
    AddTransactionCommands(all);
    AddDeviceCommands(all);
    AddKeyBlockCommands(all);
    return all;
  }();
  return commands;
}

const Command* FindCommand(const std::string& family, const std::string& action) {
  for (const Command& command : AllCommands()) {
    if (command.family == family && command.action == action) return &command;
  }
  return nullptr;
}

Result RunCommand(const Command& command, const Request& request) { return command.run(request); }

namespace {

// The caption and button (MB_OK) of the library's plain notices.
constexpr const char* kNoticeCaption = "DecryptDLL";
constexpr unsigned int kNoticeType = 0;

// The library's notices that name the OpenSSL call that failed, in the
// user's terms (firmware signing: the key file passed the tool's own checks,
// so what remains is a key OpenSSL could not sign with).
struct NoticeWords {
  const char* library;
  const char* shown;
};
constexpr NoticeWords kNoticeWords[] = {
    {"EVP_PKEY_CTX_new error", "the key file holds no private key the signature can use"},
    {"EVP_PKEY_CTX_set_rsa_padding error", "the key is not an RSA key: no PKCS #1 v1.5 padding"},
    {"EVP_PKEY_CTX_set_signature_md error", "the key cannot sign a SHA-256 digest"},
    {"EVP_PKEY_sign error", "the key could not sign the digest (an RSA key too short?)"},
};

// |text| without its trailing newlines, in the user's terms.
std::string NoticeText(const char* text) {
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (const NoticeWords& words : kNoticeWords) {
    if (line == words.library) return words.shown;
  }
  return line;
}

std::mutex message_mutex;
std::atomic<bool> verbose_messages{false};
thread_local HeldMessages* held_messages = nullptr;

void PrintLine(const std::string& line) {
  const std::lock_guard<std::mutex> lock(message_mutex);
  std::cerr << line << std::endl;
}

int DECRYPTDLL_CALL PrintMessage(void*, const char* text, const char* caption, unsigned int type) {
  std::string line = "[";
  line.append(caption != nullptr ? caption : "").append("] ").append(NoticeText(text));
  const bool notice =
      caption != nullptr && std::strcmp(caption, kNoticeCaption) == 0 && type == kNoticeType;
  if (notice && held_messages != nullptr && !verbose_messages.load(std::memory_order_relaxed)) {
    held_messages->Hold(std::move(line));
  } else {
    PrintLine(line);
  }
  return 1;  // OK
}

}  // namespace

void InstallMessageHandler() { DecryptDLL_SetMessageHandler(PrintMessage, nullptr); }

void SetVerboseMessages(bool verbose) {
  verbose_messages.store(verbose, std::memory_order_relaxed);
}

HeldMessages::HeldMessages() : outer_(held_messages) { held_messages = this; }

HeldMessages::~HeldMessages() { held_messages = outer_; }

void HeldMessages::Print() {
  for (const std::string& line : lines_) PrintLine(line);
  lines_.clear();
}

}  // namespace decryptdll_tool
