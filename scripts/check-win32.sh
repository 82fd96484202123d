#!/usr/bin/env bash
# Builds the Windows DecryptDLL.dll and runs its tests under Wine: the
# conformance host (tests/win32/), the host-side tests and the library's unit
# tests, cross-compiled, each program once, every case named.
#   scripts/check-win32.sh               the 32-bit DLL in build-win32/
#   ARCH=x86_64 scripts/check-win32.sh   the 64-bit DLL in build-win64/; also
#                                        scripts/check-win64.sh
# Installs Debian's wine with wine32 (adding the i386 architecture first) or
# wine64 when missing; the Wine prefix, win32 or win64, lives in the build
# folder.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${ARCH:-i686}
case $arch in
  i686)
    name=win32
    wine_packages=(wine wine32)
    ;;
  x86_64)
    name=win64
    wine_packages=(wine wine64)
    ;;
  *)
    echo "check-win32: ARCH must be i686 or x86_64, not $arch" >&2
    exit 2
    ;;
esac
build_dir=${BUILD_DIR:-build-$name}

if [[ $arch == i686 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "check-$name: adding the i386 architecture for wine32"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
fi
# clang and lld link the MSVC-convention host (tests/win32/msvc_host.c).
scripts/setup.sh "${wine_packages[@]}" clang lld >/dev/null

# Wine finds the emulator at configure time, so it is installed first.
start=$(date +%s)
ARCH=$arch BUILD_DIR=$build_dir scripts/build-win32.sh
echo "check-$name: built in $(($(date +%s) - start)) s"

export WINEPREFIX=$PWD/$build_dir/wine-prefix WINEARCH=$name WINEDEBUG=-all
# No display: Wine's MessageBoxA returns at once instead of waiting.
unset DISPLAY WAYLAND_DISPLAY
start=$(date +%s)
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i >/dev/null 2>&1
fi
status=0
# --verbose: each program's own report, every case by name.
log=$build_dir/wine-tests.log
ctest --test-dir "$build_dir" --verbose --no-tests=error 2>&1 | tee "$log" || status=$?
wineserver -k >/dev/null 2>&1 || true
# A program that dies of an unhandled exception can still exit 0 under Wine
# (its debugger ends the process): Wine's own report of the exception fails
# the run.
if grep -q 'wine: Unhandled' "$log"; then
  echo "check-$name: unhandled exceptions (\"TEST-NUMBER: wine: Unhandled ...\"):" >&2
  grep 'wine: Unhandled' "$log" >&2
  status=1
fi
echo "check-$name: Wine tests ran in $(($(date +%s) - start)) s"
exit $status
