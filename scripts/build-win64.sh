#!/usr/bin/env bash
# Cross-builds the 64-bit Windows DecryptDLL.dll in build-win64/ (BUILD_DIR):
# scripts/build-win32.sh with ARCH=x86_64, which says what it installs, builds
# and caches.
set -euo pipefail
ARCH=x86_64 exec "$(dirname "$0")/build-win32.sh" "$@"
