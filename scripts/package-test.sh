#!/usr/bin/env bash
# Builds the Debian packages (cmake/DecryptDLLPackaging.cmake) with CPack,
# checks them with lintian (no error allowed; the warnings are printed),
# installs them on this machine with dpkg -i and uses them as a host would:
# the tool, C hosts through pkg-config and find_package, the Python package;
# then pip installs the Python package into virtual environments, from the
# source folder and as a wheel that bundles the library. The packages are
# purged again at the end, whatever happened, so the machine is left as it
# was. It changes the machine's installed packages: run it where that is
# allowed (CI's machine, a container).
set -euo pipefail
cd "$(dirname "$0")/.."
trap 'echo "package-test: line $LINENO failed: $BASH_COMMAND" >&2' ERR
source=$PWD

scripts/setup.sh lintian dpkg-dev file python3-venv python3-pip python3-setuptools \
  python3-wheel python3-build
as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi

packages=(python3-decryptdll decryptdll-tools libdecryptdll-dev libdecryptdll1)
version=$(sed -n 's/^project(DecryptDLL VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# Debian's interpreter, whose site folders hold Debian's setuptools, wheel and
# build (another python3 may come first on the path).
python=/usr/bin/python3
work=$(mktemp -d)
remove_packages() {
  local installed=()
  for package in "${packages[@]}"; do
    # Installed, unpacked, half done or only its configuration files left.
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ -n "$status" && "$status" != not-installed ]]; then
      installed+=("$package")
    fi
  done
  if ((${#installed[@]} > 0)); then
    "${as_root[@]}" dpkg --purge "${installed[@]}" >/dev/null
  fi
}
cleanup() {
  remove_packages
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
pass() {
  passed=$((passed + 1))
  echo "  ok: $1"
}
# The known answers: ANSI X9.24-1's initial key and PIN of the test BDK and KSN.
bdk=0123456789ABCDEFFEDCBA9876543210
ksn=FFFF9876543210E00001
ipek=6AC292FAA1315B4D858AB3A3D7D5933A

# Packages left by an earlier run would hide a file this one lacks.
remove_packages

echo "build for /usr and make the packages:"
build=$work/build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDECRYPTDLL_BUILD_TESTS=OFF -DDECRYPTDLL_BUILD_BENCH=OFF -DDECRYPTDLL_BUILD_STATIC=ON \
  -DDECRYPTDLL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=()
for package in "${packages[@]}"; do
  deb=$(find "$work/debs" -maxdepth 1 -name "${package}_${version}-*.deb")
  [[ -n "$deb" ]] || { echo "no package $package" >&2; ls "$work/debs" >&2; exit 1; }
  debs+=("$deb")
  dpkg-deb -f "$deb" Package Version Architecture Depends | paste -sd ' ' | sed 's/^/    /'
done
dpkg-deb -f "$work/debs/libdecryptdll1_"*.deb Depends | grep "libssl3" >/dev/null ||
  { echo "libdecryptdll1 does not depend on libssl3" >&2; exit 1; }
dpkg-deb -f "$work/debs/decryptdll-tools_"*.deb Depends | grep "libssl3" >/dev/null ||
  { echo "decryptdll-tools does not depend on libssl3" >&2; exit 1; }
dpkg-deb -c "$work/debs/libdecryptdll1_"*.deb | grep "usr/lib/$multiarch/libDecryptDLL.so.$version" >/dev/null ||
  { echo "libdecryptdll1 lacks usr/lib/$multiarch/libDecryptDLL.so.$version" >&2; exit 1; }
dpkg-deb --ctrl-tarfile "$work/debs/libdecryptdll1_"*.deb | tar -t | grep shlibs >/dev/null ||
  { echo "libdecryptdll1 has no shlibs file" >&2; exit 1; }
pass "four packages of version $version, the library's depending on libssl3"

echo "the pkg-config file of the multiarch layout, installed elsewhere:"
cmake --install "$build" --prefix "$work/relocated" >/dev/null
pc_dir=$work/relocated/lib/$multiarch/pkgconfig
[[ -f "$pc_dir/decryptdll.pc" ]] || { echo "no $pc_dir/decryptdll.pc" >&2; exit 1; }
pc_prefix=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=prefix decryptdll)
[[ "$(realpath "$pc_prefix")" == "$(realpath "$work/relocated")" ]] ||
  { echo "decryptdll.pc: prefix $pc_prefix, installed in $work/relocated" >&2; exit 1; }
pass "lib/$multiarch/pkgconfig/decryptdll.pc names the prefix it was installed into"

echo "lintian:"
# Errors fail the run; warnings and notes are listed.
if ! lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  echo "lintian found errors" >&2
  exit 1
fi
sed 's/^/    /' "$work/lintian.log"
if grep -q "^E:" "$work/lintian.log"; then
  echo "lintian found errors" >&2
  exit 1
fi
pass "lintian: no errors ($(grep -c '^W:' "$work/lintian.log" || true) warnings)"

echo "dpkg -i:"
"${as_root[@]}" dpkg -i "${debs[@]}" >/dev/null
pass "installed ${packages[*]}"

echo "the installed tool:"
[[ "$(command -v decryptdll)" == /usr/bin/decryptdll ]]
answer=$(decryptdll --version)
[[ "$answer" == "decryptdll $version" ]] || { echo "$answer" >&2; exit 1; }
answer=$(decryptdll ipek --bdk $bdk --ksn $ksn)
[[ "$answer" == "$ipek" ]] || { echo "$answer" >&2; exit 1; }
pass "decryptdll --version: $version; decryptdll ipek: $ipek"

echo "C hosts against the installed headers and library, through pkg-config:"
# The README's interface example and the version check, with the system's
# pkg-config path and library path only.
awk '/<!-- interface_example.c -->/ {found = 1; next}
     found && /^```c/ {inside = 1; next}
     inside && /^```/ {exit}
     inside {print}' README.md >"$work/interface_example.c"
cc -std=c99 -Wall -Wextra -Werror "$work/interface_example.c" \
  $(pkg-config --cflags --libs decryptdll) -o "$work/interface_example"
answer=$("$work/interface_example")
[[ "$answer" == "PIN 1234, MAC 9CCC7817" ]] || { echo "$answer" >&2; exit 1; }
cc -std=c99 -Wall -Wextra -Werror tests/consumer/version/version.c \
  $(pkg-config --cflags --libs decryptdll) -o "$work/version_consumer"
answer=$("$work/version_consumer")
[[ "$answer" == "DecryptDLL $version" ]] || { echo "$answer" >&2; exit 1; }
# (/lib is /usr/lib on a merged-/usr system, and the linker cache may say either.)
ldd "$work/version_consumer" | grep -E "=> (/usr)?/lib/$multiarch/libDecryptDLL.so.1 " >/dev/null
pass "pkg-config: the PIN block translated and the MAC, version $version from /usr/lib/$multiarch"

echo "C hosts through find_package(DecryptDLL), shared and static:"
cmake -S tests/consumer -B "$work/cmake-shared" >/dev/null
cmake --build "$work/cmake-shared" >/dev/null
"$work/cmake-shared/consumer"
cmake -S tests/consumer -B "$work/cmake-static" -DCONSUMER_STATIC=ON >/dev/null
cmake --build "$work/cmake-static" >/dev/null
"$work/cmake-static/consumer"
cmake -S tests/consumer/version -B "$work/cmake-version" -DDECRYPTDLL_REQUIRED_VERSION=1.1 \
  >/dev/null
cmake --build "$work/cmake-version" >/dev/null
answer=$("$work/cmake-version/version_consumer")
[[ "$answer" == "DecryptDLL $version" ]] || { echo "$answer" >&2; exit 1; }
pass "find_package(DecryptDLL 1.1) from /usr: shared, static, version"

# Checks an installed decryptdll package from python interpreter $1: it is
# imported from folder $2, loads the library from a path matching $3, and
# its version, metadata and one known answer are right.
check_python() {
  (cd "$work" && env -u DECRYPTDLL_LIBRARY PYTHONDONTWRITEBYTECODE=1 "$1" - "$2" "$3" \
    "$version" <<'EOF'
import importlib.metadata, re, sys
import decryptdll
folder, library, version = sys.argv[1:]
assert decryptdll.__file__.startswith(folder), decryptdll.__file__
assert re.search(library, decryptdll.library_path()), decryptdll.library_path()
assert decryptdll.__version__ == decryptdll.decryptdll_version() == version
assert importlib.metadata.version("decryptdll") == version
bdk = "0123456789ABCDEFFEDCBA9876543210"
pin = decryptdll.Format4_PIN_Block_Decipherment("FFFF9876543210E00001", bdk, "4012345678909",
                                                "1B9C1845EB993A7A")
assert pin == "1234", pin
print(f"    {decryptdll.__file__} {decryptdll.__version__}, {decryptdll.library_path()}")
EOF
  )
}

echo "the installed Python package (python3-decryptdll):"
check_python "$python" /usr/lib/python3/dist-packages/decryptdll \
  "^((/usr)?/lib/$multiarch/)?libDecryptDLL\.so(\.1)?$"
pass "import decryptdll from /usr/lib/python3/dist-packages: version $version, PIN 1234"

echo "pip install of the source folder into a virtual environment:"
# A copy of the folder with the CMakeLists.txt it takes the version from:
# the build leaves its build/ and egg-info folders in the copy.
mkdir -p "$work/source/bindings"
cp CMakeLists.txt "$work/source/"
cp -r bindings/python "$work/source/bindings/"
find "$work/source" -name __pycache__ -prune -exec rm -rf {} +
# setuptools and wheel come from Debian's packages, without a network.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/source/bindings/python"
check_python "$work/venv/bin/python" "$work/venv/lib/" \
  "^((/usr)?/lib/$multiarch/)?libDecryptDLL\.so(\.1)?$"
pass "pip install bindings/python: the venv's package on the installed library"

echo "a wheel from python3 -m build --no-isolation, with the library bundled:"
DECRYPTDLL_BUNDLE_LIBRARY=$build/lib/libDecryptDLL.so "$python" -m build --no-isolation \
  --outdir "$work/dist" "$work/source/bindings/python" >"$work/wheel.log" 2>&1 ||
  { cat "$work/wheel.log" >&2; exit 1; }
wheel=$(find "$work/dist" -name "decryptdll-$version-*.whl")
[[ -n "$wheel" ]] || { ls "$work/dist" >&2; exit 1; }
# A plain environment: the wheel needs nothing from the system's Python,
# whose installed decryptdll would otherwise satisfy the requirement.
"$python" -m venv "$work/venv-wheel"
"$work/venv-wheel/bin/pip" install -q --no-index "$wheel"
check_python "$work/venv-wheel/bin/python" "$work/venv-wheel/lib/" \
  "^$work/venv-wheel/lib/.*/decryptdll/libDecryptDLL.so$"
pass "$(basename "$wheel"): the library bundled next to the package"

echo "dpkg --purge:"
remove_packages
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ -n "$status" && "$status" != not-installed ]]; then
    echo "$package is still installed" >&2
    exit 1
  fi
done
for path in /usr/bin/decryptdll /usr/include/decryptdll /usr/lib/python3/dist-packages/decryptdll \
  "/usr/lib/$multiarch/libDecryptDLL.so.1"; do
  [[ ! -e "$path" ]] || { echo "$path is left behind" >&2; exit 1; }
done
pass "purged; nothing of the packages is left"

echo "packages: $passed passed, 0 failed"
