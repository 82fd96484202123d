#!/usr/bin/env bash
# PIN decipherment lines per second of `decryptdll batch --jobs N`, against
# the one-thread run of the same input in the same run, and against the
# library's own rate on the same requests.
#   bench/batch_throughput.sh [TOOL] [LINES] [BENCH]
# TOOL defaults to build-test/tools/decryptdll/decryptdll, LINES to 100000,
# BENCH (the pin_lines_bench program of a build with DECRYPTDLL_BUILD_BENCH)
# to bench/pin_lines_bench of TOOL's build; without it the library's rates
# are not shown.
# The requests are built by the tool itself (pin-block), under the X9.24-1
# test BDK: Triple-DES DUKPT format 0 blocks of random counters with at most
# ten one-bits, and AES DUKPT format 4 blocks of random 32-bit counters.
# Besides the --jobs runs it times three variants of the tool (switches read
# by tools/decryptdll/batch.cpp): every line on the normal path, the fast
# path reading lines with nlohmann-json in place of simdjson, and the
# library's batch call splitting the PIN lines among 8 threads in place of
# the tool's own threads.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build-test/tools/decryptdll/decryptdll}
lines=${2:-100000}
bench=${3:-$(dirname "$tool")/../../bench/pin_lines_bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$tool" "$lines" "$work" <<'PY'
import json, random, subprocess, sys
tool, lines, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
random.seed(1)
bdk = "0123456789ABCDEFFEDCBA9876543210"

def tdes_ksn():
    while True:
        counter = random.randrange(1, 1 << 21)
        if bin(counter).count("1") <= 10:
            break
    ksn = bytearray.fromhex("FFFF9876543210E00000")
    ksn[7] |= counter >> 16
    ksn[8], ksn[9] = (counter >> 8) & 0xFF, counter & 0xFF
    return ksn.hex().upper()

for name, ksn_of, pan in (("tdes", tdes_ksn, "4012345678909"),
                          ("aes", lambda: "1234567890123456%08X" % random.randrange(1, 1 << 32),
                           "4111111111111111")):
    requests = [{"op": "pin-block", "bdk": bdk, "ksn": ksn_of(), "pan": pan, "pin": "1234"}
                for _ in range(256)]
    run = subprocess.run([tool, "batch"], input="".join(json.dumps(r) + "\n" for r in requests),
                         capture_output=True, text=True, check=True)
    blocks = [json.loads(line)["block"] for line in run.stdout.splitlines()]
    with open(f"{work}/{name}.jsonl", "w") as out:
        for i in range(lines):
            r = requests[i % len(requests)]
            out.write(json.dumps({"op": "pin", "bdk": bdk, "ksn": r["ksn"], "pan": pan,
                                  "block": blocks[i % len(blocks)]}) + "\n")
PY

# Lines per second of one run of the tool: rate NAME JOBS [VARIABLE=VALUE...]
rate() {
  local name=$1 jobs=$2
  shift 2
  local start end
  start=$(date +%s%N)
  env "$@" "$tool" batch --jobs "$jobs" <"$work/$name.jsonl" >"$work/out.jsonl"
  end=$(date +%s%N)
  if [[ $(grep -c '"pin":"1234"' "$work/out.jsonl") -ne $lines ]]; then
    echo "$name: not every line deciphered to 1234" >&2
    exit 1
  fi
  echo $((lines * 1000000000 / (end - start)))
}

# The library's items per second in benchmark NAME on FILE.
library_rate() {
  DECRYPTDLL_BENCH_PIN_LINES=$1 "$bench" --benchmark_filter="^$2\$" --benchmark_format=json \
    --benchmark_min_time=0.5 2>/dev/null |
    python3 -c 'import json, sys; print(int(json.load(sys.stdin)["benchmarks"][0]["items_per_second"]))'
}

for name in tdes aes; do
  declare -A at=()
  for jobs in 1 2 4 8; do
    at[$jobs]=$(rate "$name" "$jobs")
    awk -v n="$name" -v j="$jobs" -v r="${at[$jobs]}" -v b="${at[1]}" \
      'BEGIN { printf "%-4s --jobs %d  %8d lines/s  %5.2fx one thread\n", n, j, r, r / b }'
  done
  normal=$(rate "$name" 1 DECRYPTDLL_TOOL_BATCH_FAST=0)
  nlohmann=$(rate "$name" 1 DECRYPTDLL_TOOL_BATCH_PARSER=nlohmann)
  library=$(rate "$name" 8 DECRYPTDLL_TOOL_BATCH_THREADS=library)
  printf '%-4s --jobs 1  %8d lines/s  every line on the normal path\n' "$name" "$normal"
  printf '%-4s --jobs 1  %8d lines/s  fast path reading with nlohmann-json\n' "$name" "$nlohmann"
  printf '%-4s --jobs 8  %8d lines/s  the library splitting the PIN lines\n' "$name" "$library"
  awk -v n="$name" -v a="${at[8]}" -v b="${at[1]}" \
    'BEGIN { printf "%-4s 8 jobs / 1 job: %.2f\n", n, a / b }'
  if [[ -x "$bench" ]]; then
    single=$(library_rate "$work/$name.jsonl" BM_InterfaceSingleCalls)
    legacy=$(library_rate "$work/$name.jsonl" BM_LegacySingleCalls)
    batch=$(library_rate "$work/$name.jsonl" BM_BatchCall/128/1/real_time)
    awk -v n="$name" -v s="$single" -v l="$legacy" -v c="$batch" -v t="${at[1]}" 'BEGIN {
      printf "%-4s library, one thread: %8d/s interface single calls, %8d/s legacy export calls, %8d/s batch calls of 128\n", n, s, l, c
      printf "%-4s tool --jobs 1 / library single calls: %.2f (interface), %.2f (legacy export)\n", n, t / s, t / l
    }'
  fi
done