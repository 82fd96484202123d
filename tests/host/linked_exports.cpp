// The host-side tests bind the exports by linking the library: the pointers
// are the linked functions themselves.
#include "bound_exports.h"

namespace host_test {

const Exports& BoundExports() {
  static const Exports exports = {
#define DECRYPTDLL_EXPORT_ROW(ordinal, name, words, result, convention) &::name,
#include "export_rows.inc"
#undef DECRYPTDLL_EXPORT_ROW
  };
  return exports;
}

}  // namespace host_test
