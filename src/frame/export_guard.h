// The boundary between the exports and the C++ below them: nothing thrown
// inside the library reaches the host.
#pragma once

#include <exception>
#include <type_traits>

namespace decryptdll {

// GuardExport runs |body| and returns its result; any exception becomes
// |failure|, the export's failure result.
template <typename Result, typename Body>
Result GuardExport(Result failure, Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
    } else {
      return static_cast<Result>(body());
    }
  } catch (...) {
    if constexpr (!std::is_void_v<Result>) return failure;
  }
}

// CheckedExport is GuardExport after the argument check of the export
// (frame/export_arguments.h): when |arguments_valid| is false it returns
// |failure| without running |body|.
template <typename Result, typename Body>
Result CheckedExport(Result failure, bool arguments_valid, Body&& body) noexcept {
  if (!arguments_valid) return failure;
  return GuardExport<Result>(failure, static_cast<Body&&>(body));
}

// GuardExport for an export without a result: anything thrown is dropped.
template <typename Body>
void GuardExport(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace decryptdll
