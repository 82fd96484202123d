// The batch command's PIN-line readers (tools/decryptdll/pin_line_reader.h)
// on any bytes as a line. The nlohmann-json reader reads with the batch
// command's own parser; the simdjson one, in a build with simdjson, is the
// fast path's. Whatever the simdjson reader takes for a PIN line, the
// nlohmann-json reader must read as the same PIN line: the same "id" text,
// and the same four values. Otherwise a line could get a fast-path answer
// the normal path would not give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pin_line_reader.h"

namespace {

using decryptdll_tool::kLinePadding;
using decryptdll_tool::PinLineReader;
using decryptdll_tool::PinLineText;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::unique_ptr<PinLineReader> normal = decryptdll_tool::MakePinLineReader(false);
  static const std::unique_ptr<PinLineReader> fast =
      decryptdll_tool::HaveSimdjson() ? decryptdll_tool::MakeSimdjsonPinLineReader() : nullptr;
  // The readers may read kLinePadding bytes past the line, as the batch
  // command's rounds allow.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.append(kLinePadding, ' ');
  const std::string_view line(bytes.data(), size);

  PinLineText by_normal;
  const bool normal_takes = normal->Read(line, by_normal);
  if (fast == nullptr) return 0;
  PinLineText by_fast;
  if (!fast->Read(line, by_fast)) return 0;
  Require(normal_takes);
  Require(by_fast.id == by_normal.id);
  Require(by_fast.bdk == by_normal.bdk);
  Require(by_fast.ksn == by_normal.ksn);
  Require(by_fast.pan == by_normal.pan);
  Require(by_fast.block == by_normal.block);
  return 0;
}
