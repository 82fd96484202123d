// The PIN-line reader on nlohmann-json, the parser of the batch command's
// normal path, for a build without simdjson; and the choice of reader.
#include "pin_line_reader.h"

#include <cstring>
#include <utility>

#include "command.h"

namespace decryptdll_tool {
namespace {

// The members of a PIN line besides "op" and "id".
constexpr const char* kValues[] = {"bdk", "ksn", "pan", "block"};

class NlohmannPinLineReader final : public PinLineReader {
 public:
  ~NlohmannPinLineReader() override { Wipe(); }

  bool Read(std::string_view line, PinLineText& text) override {
    Wipe();
    // The normal path refuses a line with a NUL byte before parsing it.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return false;
    try {
      object_ = Json::parse(line);
    } catch (const std::exception&) {
      return false;
    }
    if (!object_.is_object()) return false;
    const auto op = object_.find("op");
    if (op == object_.end() || !op->is_string() || op->get_ref<const std::string&>() != "pin") {
      return false;
    }
    std::size_t members = 1;
    std::string_view* const views[] = {&text.bdk, &text.ksn, &text.pan, &text.block};
    for (std::size_t i = 0; i < std::size(kValues); ++i) {
      const auto value = object_.find(kValues[i]);
      if (value == object_.end() || !value->is_string()) return false;
      *views[i] = value->get_ref<const std::string&>();
      ++members;
    }
    text.id.clear();
    if (const auto id = object_.find("id"); id != object_.end()) {
      text.id = id->dump();
      ++members;
    }
    // No other member.
    return object_.size() == members;
  }

 private:
  // The request's string values are wiped, as the normal path wipes them.
  void Wipe() noexcept {
    if (!object_.is_object()) return;
    for (auto& [key, value] : object_.items()) {
      if (value.is_string()) WipeString(value.get_ref<std::string&>());
    }
    object_ = Json();
  }

  Json object_;
};

}  // namespace

bool IsPlainStringToken(std::string_view text) noexcept {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  bool bad = false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    bad |= (c < 0x20) | (c > 0x7E) | (c == '"') | (c == '\\');
  }
  return !bad;
}

bool HaveSimdjson() {
#ifdef DECRYPTDLL_TOOL_SIMDJSON
  return true;
#else
  return false;
#endif
}

std::unique_ptr<PinLineReader> MakePinLineReader(bool simdjson) {
#ifdef DECRYPTDLL_TOOL_SIMDJSON
  if (simdjson) return MakeSimdjsonPinLineReader();
#else
  (void)simdjson;
#endif
  return std::make_unique<NlohmannPinLineReader>();
}

}  // namespace decryptdll_tool
