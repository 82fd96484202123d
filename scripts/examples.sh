#!/usr/bin/env bash
# Builds and runs the examples of examples/ against a release build made by
# scripts/test.sh (build-test/ by default):
#   - the C host, compiled against the build tree, then against a copy
#     installed with `cmake --install --prefix` through its CMake project
#     (find_package) and through pkg-config, as its README shows;
#   - the Python host script, through the binding of the source tree and
#     through the installed package;
#   - the Dask batch job: make_blocks.py writes EXAMPLE_LINES (20000) PIN
#     blocks, decipher_blocks.py deciphers them on a LocalCluster of 4 worker
#     processes (a partition a decryptdll_dukpt_pin_decipher_batch call where
#     the binding has it), then by single calls on a cluster started here as
#     on real machines (a scheduler and a worker command of 2 worker
#     processes); an AES DUKPT batch; and a file with one PIN changed, which
#     must fail.
# Every example checks its results against the published answers or the
# PINs made and fails on any mismatch.
#   scripts/examples.sh                    build-test/
#   BUILD_DIR=<folder> scripts/examples.sh another release build
#   EXAMPLE_LINES=200000 scripts/examples.sh   the full-size Dask job
#   PYTHON=<python3> scripts/examples.sh   another Python with Dask (Debian's
#                                          /usr/bin/python3 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
trap 'echo "examples: line $LINENO failed: $BASH_COMMAND" >&2' ERR

# Dask and Distributed come with Debian's python3-distributed.
scripts/setup.sh python3-distributed

repo=$PWD
build_dir=$(realpath "${BUILD_DIR:-build-test}")
library=$build_dir/lib/libDecryptDLL.so
python=${PYTHON:-/usr/bin/python3}
lines=${EXAMPLE_LINES:-20000}
jobs=$(nproc)
[[ -e "$library" ]] || {
  echo "examples: no $library; build it first with scripts/test.sh" >&2
  exit 1
}

work=$(mktemp -d)
background=()
cleanup() {
  # Only the processes this script started, by their ids.
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${background[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
pass() {
  passed=$((passed + 1))
  echo "  ok: $1"
}

echo "C host, compiled against the build tree $build_dir:"
cc -std=c99 -Wall -Wextra -Werror -pedantic -I include -I "$build_dir/generated/include" \
  examples/c_host/dukpt_host.c -L "$build_dir/lib" -lDecryptDLL -o "$work/dukpt_host"
LD_LIBRARY_PATH=$build_dir/lib "$work/dukpt_host"
pass "C host, build tree"

echo "C host against an installed copy (cmake --install --prefix):"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cmake -S examples/c_host -B "$work/c_host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/c_host" -j "$jobs" >/dev/null
"$work/c_host/dukpt_host" >"$work/c_host.out" || { cat "$work/c_host.out"; exit 1; }
tail -n 1 "$work/c_host.out"
pass "C host, find_package(DecryptDLL 1.1)"
# The one-line build of examples/c_host/README.md.
(
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  cd "$work" && cp "$repo/examples/c_host/dukpt_host.c" .
  # shellcheck disable=SC2046 # the flags are words
  cc -std=c99 dukpt_host.c $(pkg-config --cflags --libs decryptdll) -o dukpt_host_pc
)
LD_LIBRARY_PATH=$prefix/lib "$work/dukpt_host_pc" >"$work/c_host_pc.out" ||
  { cat "$work/c_host_pc.out"; exit 1; }
tail -n 1 "$work/c_host_pc.out"
pass "C host, pkg-config"

echo "Python host script, the source tree's binding:"
export PYTHONDONTWRITEBYTECODE=1
DECRYPTDLL_LIBRARY=$library PYTHONPATH=$repo/bindings/python \
  "$python" examples/python/dukpt_host.py
pass "Python host script, source tree"
DECRYPTDLL_LIBRARY=$prefix/lib/libDecryptDLL.so PYTHONPATH=$prefix/lib/python3/dist-packages \
  "$python" examples/python/dukpt_host.py >"$work/python.out" || { cat "$work/python.out"; exit 1; }
grep -q "through $prefix/" "$work/python.out"
tail -n 1 "$work/python.out"
pass "Python host script, installed package"

# The Dask job runs the binding of the source tree and the build's library,
# in this process and in every worker process, which inherit the two.
export DECRYPTDLL_LIBRARY=$library PYTHONPATH=$repo/bindings/python
blocks=$work/blocks.jsonl
echo "Dask: $lines Triple-DES DUKPT PIN blocks, deciphered on a LocalCluster of 4 processes:"
"$python" examples/dask/make_blocks.py --lines "$lines" "$blocks"
"$python" examples/dask/decipher_blocks.py --workers 4 --expect "$lines" \
  --output "$work/results" "$blocks"
# The results written: one a record, every one a match, no PIN in them.
[[ $(cat "$work"/results/*.jsonl | wc -l) -eq $lines ]]
if grep -v '"match": true' "$work"/results/*.jsonl | head -n 3 | grep .; then exit 1; fi
if grep -l '"pin"' "$work"/results/*.jsonl; then exit 1; fi
pass "Dask, LocalCluster: $lines PINs as made, $lines results written"

echo "Dask: AES DUKPT, ISO 9564-1 format 4:"
"$python" examples/dask/make_blocks.py --kind aes --lines "$((lines / 4))" "$work/aes.jsonl"
"$python" examples/dask/decipher_blocks.py --kind aes --expect "$((lines / 4))" "$work/aes.jsonl"
pass "Dask, AES DUKPT"

echo "Dask: a cluster of a scheduler and a worker command, as on real machines:"
# The scheduler and workers on this machine only, on ports the system picks.
"$python" -m dask scheduler --host 127.0.0.1 --port 0 --dashboard-address :0 \
  --scheduler-file "$work/scheduler.json" >"$work/scheduler.log" 2>&1 &
background+=($!)
for _ in $(seq 60); do
  [[ -s "$work/scheduler.json" ]] && break
  sleep 0.5
done
[[ -s "$work/scheduler.json" ]] || { cat "$work/scheduler.log"; exit 1; }
address=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' \
  "$work/scheduler.json")
"$python" -m dask worker "$address" --nworkers 2 --nthreads 1 --no-dashboard \
  >"$work/worker.log" 2>&1 &
background+=($!)
"$python" examples/dask/decipher_blocks.py --scheduler "$address" --workers 2 --batch no \
  --expect "$lines" "$blocks" || { tail -n 20 "$work/scheduler.log" "$work/worker.log"; exit 1; }
pass "Dask, --scheduler $address, single calls: $lines PINs as made"

echo "Dask: a file with one PIN changed must fail:"
"$python" - "$blocks" "$work/changed.jsonl" <<'EOF'
import json, sys
source, target = sys.argv[1:]
with open(source) as lines, open(target, "w") as out:
    for number, line in enumerate(lines):
        record = json.loads(line)
        if number == 1234:
            record["pin"] = record["pin"][:-1] + str((int(record["pin"][-1]) + 1) % 10)
        out.write(json.dumps(record) + "\n")
EOF
if "$python" examples/dask/decipher_blocks.py --scheduler "$address" --expect "$lines" \
  "$work/changed.jsonl" >"$work/changed.out" 2>&1; then
  cat "$work/changed.out"
  echo "examples: the job passed a file with a changed PIN" >&2
  exit 1
fi
grep "record 1234 " "$work/changed.out"
pass "Dask, one PIN changed: the job fails and names the record"

# Each step above exits the script on failure, so reaching here means all.
echo "examples: $passed passed, 0 failed"
