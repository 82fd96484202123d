#!/usr/bin/env bash
# Sets up, builds and runs every test, through the configure presets of
# CMakePresets.json:
#   scripts/test.sh              preset release: release build in build-test/
#   SANITIZE=1 scripts/test.sh   preset asan: AddressSanitizer + UBSan build in build-sanitize/
#   SANITIZE=thread scripts/test.sh   preset tsan: ThreadSanitizer build in build-tsan/
#   CXX=clang++ CC=clang BUILD_DIR=build-clang scripts/test.sh   preset clang
#                                (another compiler: CC and CXX; clang++ picks
#                                the clang preset, whose folder is build-clang/)
#   BUILD_TYPE=Debug scripts/test.sh   another build type (release and clang)
#   BUILD_DIR=<folder>           another build folder for any of them
#   TARGETS="test_host ..." LABELS=threads scripts/test.sh   only these targets,
#                                and only the tests with this label
# The presets set the test options on every configure, so a build folder that
# was configured otherwise (for example by the demo) cannot leave the tests
# out.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

options=()
if [[ "${SANITIZE:-0}" == "1" ]]; then
  preset=asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [[ "${SANITIZE:-0}" == "thread" ]]; then
  preset=tsan
  # Any report fails the run: the library must have no data race.
  export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
else
  preset=release
  if [[ "$(basename "${CXX:-}")" == clang++* ]]; then preset=clang; fi
  options+=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}")
fi
# The clang preset names clang and clang++; the others take CC and CXX from
# the environment when they configure a new folder.
if [[ $preset == clang ]]; then
  options+=(-DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}")
fi
build_dir=${BUILD_DIR:-$(cmake -DPRESET="$preset" -P scripts/preset_dir.cmake)}

build_args=()
if [[ -n "${TARGETS:-}" ]]; then
  read -ra targets <<<"$TARGETS"
  build_args=(--target "${targets[@]}")
fi
test_args=()
if [[ -n "${LABELS:-}" ]]; then test_args=(-L "$LABELS"); fi

jobs=$(nproc)
cmake --preset "$preset" -B "$build_dir" "${options[@]}"
cmake --build "$build_dir" -j "$jobs" "${build_args[@]}"
# --no-tests=error: a build that found no test fails instead of passing.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "${test_args[@]}"
