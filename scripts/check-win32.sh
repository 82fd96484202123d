#!/usr/bin/env bash
# Builds the 32-bit Windows DecryptDLL.dll and runs its tests under Wine:
# the conformance host (tests/win32/), the host-side tests and the library's
# unit tests, cross-compiled, each program once, every case named.
#   scripts/check-win32.sh
# Installs Debian's wine and wine32 when missing (adding the i386
# architecture first); the Wine prefix lives in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-win32}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "check-win32: adding the i386 architecture for wine32"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
fi
scripts/setup.sh wine wine32 >/dev/null

# Wine finds the emulator at configure time, so it is installed first.
BUILD_DIR=$build_dir scripts/build-win32.sh

export WINEPREFIX=$PWD/$build_dir/wine-prefix WINEARCH=win32 WINEDEBUG=-all
# No display: Wine's MessageBoxA returns at once instead of waiting.
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i >/dev/null 2>&1
fi
status=0
# --verbose: each program's own report, every case by name.
ctest --test-dir "$build_dir" --verbose --no-tests=error || status=$?
wineserver -k >/dev/null 2>&1 || true
exit $status
