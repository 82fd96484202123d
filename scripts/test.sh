#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh              release build in build/
#   SANITIZE=1 scripts/test.sh   AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=build
options=()
if [[ "${SANITIZE:-0}" == "1" ]]; then
  build_dir=build-sanitize
  options+=(-DDECRYPTDLL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DDECRYPTDLL_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

jobs=$(nproc)
cmake -S . -B "$build_dir" "${options[@]}"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
