#!/usr/bin/env bash
# Installs the library as the README's "Building, installing and linking a
# host" does (configured without an install prefix, installed with
# `cmake --install --prefix`) into a temporary prefix, and builds and runs
# small out-of-tree C hosts against it: through the CMake package (shared and
# static, and by version), through pkg-config (the README's own examples),
# the installed tool and Python package; then a host project that builds the
# library as its dependency with add_subdirectory.
set -euo pipefail
cd "$(dirname "$0")/.."
trap 'echo "consumer-test: line $LINENO failed: $BASH_COMMAND" >&2' ERR

scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
jobs=$(nproc)
version=$(sed -n 's/^project(DecryptDLL VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
passed=0
pass() {
  passed=$((passed + 1))
  echo "  ok: $1"
}

echo "configure without an install prefix, build, cmake --install --prefix:"
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DDECRYPTDLL_BUILD_TESTS=OFF \
  -DDECRYPTDLL_BUILD_BENCH=OFF -DDECRYPTDLL_BUILD_STATIC=ON -DDECRYPTDLL_WERROR=ON >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null
for file in lib/libDecryptDLL.so.$version include/DecryptDLL.h include/decryptdll/decryptdll.h \
  include/decryptdll/version.h lib/pkgconfig/decryptdll.pc lib/cmake/DecryptDLL/DecryptDLLConfig.cmake \
  bin/decryptdll lib/python3/dist-packages/decryptdll/__init__.py; do
  [[ -e "$prefix/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
pass "installed in $prefix: the library $version, the headers, the packages, the tool, Python"

echo "find_package(DecryptDLL 1.0 CONFIG), shared library:"
cmake -S tests/consumer -B "$work/cmake-shared" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-shared" >/dev/null
"$work/cmake-shared/consumer"
pass "find_package, shared"

echo "find_package(DecryptDLL 1.0 CONFIG), static library:"
cmake -S tests/consumer -B "$work/cmake-static" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCONSUMER_STATIC=ON >/dev/null
cmake --build "$work/cmake-static" >/dev/null
if ldd "$work/cmake-static/consumer" | grep libDecryptDLL >/dev/null; then
  echo "the static consumer loads libDecryptDLL.so" >&2
  exit 1
fi
"$work/cmake-static/consumer"
pass "find_package, static"

echo "find_package(DecryptDLL <version>): the package's version is $version:"
for wanted in 1.0 1.1 "$version"; do
  cmake -S tests/consumer/version -B "$work/version-$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
    -DDECRYPTDLL_REQUIRED_VERSION="$wanted" >/dev/null
  cmake --build "$work/version-$wanted" >/dev/null
  answer=$("$work/version-$wanted/version_consumer")
  [[ "$answer" == "DecryptDLL $version" ]] || { echo "$answer" >&2; exit 1; }
done
for refused in "${version%%.*}.99" "$((${version%%.*} + 1)).0"; do
  if cmake -S tests/consumer/version -B "$work/version-$refused" -DCMAKE_PREFIX_PATH="$prefix" \
    -DDECRYPTDLL_REQUIRED_VERSION="$refused" >/dev/null 2>&1; then
    echo "find_package(DecryptDLL $refused) accepted version $version" >&2
    exit 1
  fi
done
pass "find_package takes 1.0, 1.1 and $version, refuses ${version%%.*}.99 and the next major"

echo "pkg-config --cflags --libs decryptdll:"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# The file names the prefix it was installed into, not the configure step's.
pc_prefix=$(pkg-config --variable=prefix decryptdll)
[[ "$(realpath "$pc_prefix")" == "$(realpath "$prefix")" ]] ||
  { echo "decryptdll.pc: prefix $pc_prefix, installed in $prefix" >&2; exit 1; }
[[ "$(pkg-config --modversion decryptdll)" == "$version" ]]
cc -std=c99 -Wall -Wextra -Werror -o "$work/pkg-consumer" tests/consumer/consumer.c \
  $(pkg-config --cflags --libs decryptdll)
LD_LIBRARY_PATH=$prefix/lib "$work/pkg-consumer"
pass "pkg-config names $prefix and version $version"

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
pass "example.c"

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
pass "interface_example.c"

echo "the installed tool and Python package:"
answer=$("$prefix/bin/decryptdll" --version)
[[ "$answer" == "decryptdll $version" ]] || { echo "$answer" >&2; exit 1; }
# ANSI X9.24-1: the initial key of the test BDK and KSN.
answer=$("$prefix/bin/decryptdll" ipek --bdk 0123456789ABCDEFFEDCBA9876543210 \
  --ksn FFFF9876543210E00001)
[[ "$answer" == "6AC292FAA1315B4D858AB3A3D7D5933A" ]] || { echo "$answer" >&2; exit 1; }
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$prefix/lib/python3/dist-packages \
  DECRYPTDLL_LIBRARY=$prefix/lib/libDecryptDLL.so python3 - "$version" "$prefix" <<'EOF'
import importlib.metadata, sys
import decryptdll
version, prefix = sys.argv[1:]
assert decryptdll.__file__.startswith(prefix), decryptdll.__file__
assert decryptdll.__version__ == decryptdll.decryptdll_version() == version
assert importlib.metadata.version("decryptdll") == version
pin = decryptdll.Format4_PIN_Block_Decipherment(
    "FFFF9876543210E00001", "0123456789ABCDEFFEDCBA9876543210", "4012345678909", "1B9C1845EB993A7A")
assert pin == "1234", pin
EOF
pass "decryptdll --version and ipek, Python $version and the X9.24-1 PIN"

echo "add_subdirectory: the library as a dependency of a host project:"
cmake -S tests/consumer/subproject -B "$work/subproject" -DCMAKE_BUILD_TYPE=Release \
  -DDECRYPTDLL_SOURCE_DIR="$PWD" >"$work/subproject.log" ||
  { cat "$work/subproject.log" >&2; exit 1; }
grep "dependency build:" "$work/subproject.log"
cmake --build "$work/subproject" -j "$jobs" >/dev/null
"$work/subproject/consumer"
answer=$("$work/subproject/version_consumer")
[[ "$answer" == "DecryptDLL $version" ]] || { echo "$answer" >&2; exit 1; }
pass "add_subdirectory: no tests, benchmarks, tools or -Werror; the hosts run"

# Each step above exits the script on failure, so reaching here means all.
echo "consumers: $passed passed, 0 failed"
