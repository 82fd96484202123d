#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh              release build in build-test/
#   SANITIZE=1 scripts/test.sh   AddressSanitizer + UBSan build in build-sanitize/
#   SANITIZE=thread scripts/test.sh   ThreadSanitizer build in build-tsan/
#   CXX=clang++ CC=clang BUILD_DIR=build-clang scripts/test.sh   another compiler
#   TARGETS="test_host ..." LABELS=threads scripts/test.sh   only these targets,
#                                and only the tests with this label
# The test options are forced on the command line, so a build folder that was
# configured otherwise (for example by the demo) cannot leave the tests out.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=${BUILD_DIR:-build-test}
options=(-DDECRYPTDLL_BUILD_TESTS=ON -DDECRYPTDLL_WERROR=ON)
if [[ "${SANITIZE:-0}" == "1" ]]; then
  build_dir=${BUILD_DIR:-build-sanitize}
  options+=(-DDECRYPTDLL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DDECRYPTDLL_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [[ "${SANITIZE:-0}" == "thread" ]]; then
  build_dir=${BUILD_DIR:-build-tsan}
  options+=(-DDECRYPTDLL_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDECRYPTDLL_BUILD_BENCH=OFF)
  # Any report fails the run: the library must have no data race.
  export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
else
  options+=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}")
fi

build_args=()
if [[ -n "${TARGETS:-}" ]]; then
  read -ra targets <<<"$TARGETS"
  build_args=(--target "${targets[@]}")
fi
test_args=()
if [[ -n "${LABELS:-}" ]]; then test_args=(-L "$LABELS"); fi

jobs=$(nproc)
cmake -S . -B "$build_dir" "${options[@]}"
cmake --build "$build_dir" -j "$jobs" "${build_args[@]}"
# --no-tests=error: a build that found no test fails instead of passing.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "${test_args[@]}"
