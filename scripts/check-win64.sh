#!/usr/bin/env bash
# Builds the 64-bit Windows DecryptDLL.dll in build-win64/ (BUILD_DIR) and
# runs its tests under 64-bit Wine: scripts/check-win32.sh with ARCH=x86_64.
set -euo pipefail
ARCH=x86_64 exec "$(dirname "$0")/check-win32.sh" "$@"
