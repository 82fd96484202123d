#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for
# FUZZ_SECONDS seconds (default 20), FUZZ_JOBS at a time (default: the
# processor count, at most 8), starting from its committed seed corpus.
#   scripts/fuzz.sh              every harness
#   scripts/fuzz.sh pin_blocks   the named harnesses only
# Any crash, leak, sanitizer report or failed check fails the script; the
# input that caused it is kept in build-fuzz/findings/ and the log beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang libclang-rt-14-dev

# The fuzz preset of CMakePresets.json: clang, RelWithDebInfo, the harnesses
# instead of the tests.
build_dir=$(cmake -DPRESET=fuzz -P scripts/preset_dir.cmake)
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc)}
if ((jobs > 8)); then jobs=8; fi

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    harnesses+=("$name")
  done
fi

rm -rf "$build_dir/findings" "$build_dir/corpus"
mkdir -p "$build_dir/findings"

# One harness: a working copy of its seeds (new inputs go there, not into
# the committed corpus), then libFuzzer for the given time.
run_one() {
  local name=$1 build_dir=$2 seconds=$3
  local corpus="$build_dir/corpus/$name" log="$build_dir/findings/$name.log"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$name"/* "$corpus"/
  if "$build_dir/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$name-" \
    "$corpus" >"$log" 2>&1; then
    echo "fuzz $name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
    rm -f "$log"
  else
    echo "fuzz $name: FINDING, see $log"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build_dir" "$seconds"
