#!/usr/bin/env bash
# The per-call table of the exports on the Linux library and on the 32-bit
# and 64-bit Windows DLLs (under Wine), side by side: builds
# bench/per_call_table.cpp for each, runs the three in turn RUNS times, and
# prints for each export the best time of the runs, in nanoseconds per call,
# with the ratio of each Windows DLL to the Linux library. The outputs the
# programs print before timing ("check" lines) must agree on all three.
#   bench/windows_vs_linux.sh
# Settings (environment):
#   LINUX_BUILD_DIR   Linux build folder (default build-per-call-linux)
#   WIN32_BUILD_DIR   32-bit Windows build folder (default build-per-call-win32)
#   WIN64_BUILD_DIR   64-bit Windows build folder (default build-per-call-win64)
#   RUNS              runs of each program (default 3)
#   PASSES, ROUNDS    per_call_table's passes and rounds per pass (7, 11)
#   FILTER            only the cases whose names contain it
#   BENCH_CPU         the processor the programs are pinned to (default 2;
#                     "none" leaves them unpinned)
#   NO_BUILD=1        run what the folders hold, build nothing
# A Windows folder without a build is made by scripts/build-win32.sh (the
# whole Windows build, once, with its cross-built OpenSSL); one that has a
# build only gets per_call_table and the DLL brought up to date. The Wine
# prefix of each lives in its folder, as scripts/check-win32.sh keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_dir=${LINUX_BUILD_DIR:-build-per-call-linux}
win32_dir=${WIN32_BUILD_DIR:-build-per-call-win32}
win64_dir=${WIN64_BUILD_DIR:-build-per-call-win64}
runs=${RUNS:-3}
passes=${PASSES:-7}
rounds=${ROUNDS:-11}
filter=${FILTER:-}
cpu=${BENCH_CPU:-2}
cores=$(nproc)
jobs=${JOBS:-$((cores < 8 ? cores : 8))}

log() { echo "windows_vs_linux: $*" >&2; }

# ---------------------------------------------------------------------------
# Builds
# ---------------------------------------------------------------------------
build_linux() {
  if [[ ! -f "$linux_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DDECRYPTDLL_BUILD_TESTS=OFF \
      -DDECRYPTDLL_BUILD_TOOLS=OFF -DDECRYPTDLL_BUILD_BENCH=ON >/dev/null
  fi
  if ! cmake --build "$linux_dir" -j "$jobs" --target per_call_table >/dev/null; then
    log "the Linux per_call_table did not build (bench/ needs Google Benchmark on Linux)"
    exit 1
  fi
}

build_windows() {
  local arch=$1 dir=$2
  if [[ -f "$dir/CMakeCache.txt" ]]; then
    cmake --build "$dir" -j "$jobs" --target per_call_table >/dev/null
  else
    ARCH=$arch BUILD_DIR=$dir JOBS=$jobs scripts/build-win32.sh >/dev/null
  fi
  if [[ ! -f "$dir/per_call_table.exe" ]]; then
    log "$dir/per_call_table.exe was not built (the mingw presets build bench/)"
    exit 1
  fi
}

if [[ "${NO_BUILD:-}" != 1 ]]; then
  log "building $linux_dir, $win32_dir and $win64_dir"
  build_linux
  build_windows i686 "$win32_dir"
  build_windows x86_64 "$win64_dir"
fi

# ---------------------------------------------------------------------------
# Runs
# ---------------------------------------------------------------------------
pin=()
if [[ $cpu != none ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi
wine64=$(command -v wine64 || true)
if [[ -z $wine64 && -x /usr/lib/wine/wine64 ]]; then wine64=/usr/lib/wine/wine64; fi
if [[ -z $wine64 ]]; then wine64=wine; fi

# run_windows <dir> <win32|win64> <wine> <output>
run_windows() {
  local dir=$1 prefix_arch=$2 loader=$3 output=$4
  (
    cd "$dir"
    export WINEPREFIX=$PWD/wine-prefix WINEARCH=$prefix_arch WINEDEBUG=-all
    unset DISPLAY WAYLAND_DISPLAY
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then wineboot -i >/dev/null 2>&1; fi
    "${pin[@]}" "$loader" per_call_table.exe "$passes" "$rounds" ${filter:+"$filter"} |
      tr -d '\r' >"$output"
  )
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((run = 0; run < runs; ++run)); do
  log "run $((run + 1)) of $runs"
  "${pin[@]}" "$linux_dir/bench/per_call_table" "$passes" "$rounds" ${filter:+"$filter"} \
    >"$work/linux.$run"
  run_windows "$win32_dir" win32 wine "$work/win32.$run"
  run_windows "$win64_dir" win64 "$wine64" "$work/win64.$run"
done

# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------
status=0
for platform in win32 win64; do
  if ! diff <(grep '^check ' "$work/linux.0") <(grep '^check ' "$work/$platform.0") >"$work/diff"; then
    log "the $platform DLL's outputs differ from the Linux library's:"
    cat "$work/diff" >&2
    status=1
  fi
done

awk -v runs="$runs" '
  FNR == 1 { file = FILENAME; sub(/.*\//, "", file); split(file, part, "."); platform = part[1] }
  $1 == "time" {
    name = $2
    if (!(name in seen)) { seen[name] = 1; order[++count] = name }
    key = platform SUBSEP name
    if (!(key in best) || $3 + 0 < best[key]) best[key] = $3 + 0
  }
  END {
    printf "%-56s %10s %10s %6s %10s %6s\n", "export", "Linux ns", "Win32 ns", "ratio", "Win64 ns", "ratio"
    for (i = 1; i <= count; ++i) {
      name = order[i]
      linux = best["linux" SUBSEP name]
      w32 = best["win32" SUBSEP name]
      w64 = best["win64" SUBSEP name]
      printf "%-56s %10.1f %10.1f %6.2f %10.1f %6.2f\n", name, linux, w32, w32 / linux, w64, w64 / linux
    }
    printf "(best of %d runs of each program; each a best of per_call_table medians)\n", runs
  }' "$work"/linux.* "$work"/win32.* "$work"/win64.*
exit $status
