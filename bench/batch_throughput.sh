#!/usr/bin/env bash
# PIN decipherment lines per second of `decryptdll batch --jobs N`, against
# the one-thread run of the same input in the same run.
#   bench/batch_throughput.sh [TOOL] [LINES]
# TOOL defaults to build-test/tools/decryptdll/decryptdll, LINES to 100000.
# The requests are built by the tool itself (pin-block), under the X9.24-1
# test BDK: Triple-DES DUKPT format 0 blocks of random counters with at most
# ten one-bits, and AES DUKPT format 4 blocks of random 32-bit counters.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build-test/tools/decryptdll/decryptdll}
lines=${2:-100000}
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

for name in tdes aes; do
  base=""
  for jobs in 1 2 4 8; do
    start=$(date +%s%N)
    "$tool" batch --jobs "$jobs" <"$work/$name.jsonl" >"$work/out.jsonl"
    end=$(date +%s%N)
    if [[ $(grep -c '"pin":"1234"' "$work/out.jsonl") -ne $lines ]]; then
      echo "$name: not every line deciphered to 1234" >&2
      exit 1
    fi
    rate=$((lines * 1000000000 / (end - start)))
    base=${base:-$rate}
    awk -v n="$name" -v j="$jobs" -v r="$rate" -v b="$base" \
      'BEGIN { printf "%-4s --jobs %d  %8d lines/s  %5.2fx one thread\n", n, j, r, r / b }'
  done
done
