#!/usr/bin/env bash
# Sets up, builds and runs a host call sequence against libDecryptDLL.so.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -DDECRYPTDLL_BUILD_TESTS=OFF -DDECRYPTDLL_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target host_demo >/dev/null
build/tools/host_demo "$@"
