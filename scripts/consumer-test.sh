#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds and runs a small
# out-of-tree C host against it: through the CMake package (shared and
# static) and through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DDECRYPTDLL_BUILD_TESTS=OFF \
  -DDECRYPTDLL_BUILD_BENCH=OFF -DDECRYPTDLL_BUILD_STATIC=ON -DDECRYPTDLL_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build" -j "$(nproc)" --target DecryptDLL DecryptDLLStatic >/dev/null
cmake --install "$work/build" >/dev/null

echo "find_package(DecryptDLL 1.0 CONFIG), shared library:"
cmake -S tests/consumer -B "$work/cmake-shared" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-shared" >/dev/null
"$work/cmake-shared/consumer"

echo "find_package(DecryptDLL 1.0 CONFIG), static library:"
cmake -S tests/consumer -B "$work/cmake-static" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCONSUMER_STATIC=ON >/dev/null
cmake --build "$work/cmake-static" >/dev/null
if ldd "$work/cmake-static/consumer" | grep -q libDecryptDLL; then
  echo "the static consumer loads libDecryptDLL.so" >&2
  exit 1
fi
"$work/cmake-static/consumer"

echo "pkg-config --cflags --libs decryptdll:"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -std=c99 -Wall -Wextra -Werror -o "$work/pkg-consumer" tests/consumer/consumer.c \
  $(pkg-config --cflags --libs decryptdll)
LD_LIBRARY_PATH=$prefix/lib "$work/pkg-consumer"

echo "the README's example.c, compiled as the README shows:"
# The fenced block after the "example.c" marker in README.md.
awk '/<!-- example.c -->/ {found = 1; next}
     found && /^```c/ {inside = 1; next}
     inside && /^```/ {exit}
     inside {print}' README.md >"$work/example.c"
(cd "$work" && cc -std=c99 example.c $(pkg-config --cflags --libs decryptdll) -o example)
answer=$(LD_LIBRARY_PATH=$prefix/lib "$work/example")
echo "$answer"
[[ "$answer" == "PIN 1234 (4 digits)" ]]
echo "the README's interface_example.c (the decryptdll_ interface), compiled as example.c:"
awk '/<!-- interface_example.c -->/ {found = 1; next}
     found && /^```c/ {inside = 1; next}
     inside && /^```/ {exit}
     inside {print}' README.md >"$work/interface_example.c"
(cd "$work" && cc -std=c99 -Wall -Wextra -Werror interface_example.c \
  $(pkg-config --cflags --libs decryptdll) -o interface_example)
answer=$(LD_LIBRARY_PATH=$prefix/lib "$work/interface_example")
echo "$answer"
[[ "$answer" == "PIN 1234, MAC 9CCC7817" ]]
# Each step above exits the script on failure, so reaching here means all five.
echo "consumers: 5 passed, 0 failed"
