#!/usr/bin/env bash
# Sets up, builds and runs a host call sequence against libDecryptDLL.so.
# It builds in its own folder, build-demo/, so it never shares a cache with
# the test build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DDECRYPTDLL_BUILD_TESTS=OFF \
  -DDECRYPTDLL_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target host_demo >/dev/null
build-demo/tools/host_demo "$@"
