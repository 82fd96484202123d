#!/usr/bin/env bash
# Cross-builds the Windows DecryptDLL.dll on a Debian machine, 32-bit or
# 64-bit (a host process loads the DLL of its own bitness):
#   scripts/build-win32.sh               build-win32/DecryptDLL.dll (x86), its
#                                        import files and the Windows test programs
#   ARCH=x86_64 scripts/build-win32.sh   the same in build-win64/ (x64); also
#                                        scripts/build-win64.sh
# It installs what is missing (the MinGW-w64 toolchain of ARCH, CMake, the
# Debian keyring), builds OpenSSL's libcrypto for the mingw target of ARCH
# from Debian's own openssl source package once, and keeps that build in a
# cache outside the tree, keyed by the architecture, the OpenSSL version and
# the toolchain:
#   ARCH               i686 (default, the 32-bit DLL) or x86_64 (the 64-bit DLL)
#   DECRYPTDLL_CACHE   cache folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/decryptdll,
#                      /var/cache/decryptdll without a home)
#   BUILD_DIR          build folder (default build-win32 for i686, build-win64
#                      for x86_64)
#   JOBS               parallel jobs (default: the cores, at most 8)
# The machine's apt configuration is never changed: the source package comes
# through a private deb-src list and apt state inside the cache folder.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${ARCH:-i686}
case $arch in
  i686)
    name=win32
    # OpenSSL's Configure target.
    openssl_target=mingw
    # Windows guarantees only 4-byte stack alignment to a 32-bit callee, so
    # OpenSSL's C code realigns where it needs more, as the library's own
    # code does.
    openssl_arch_options=(-mincoming-stack-boundary=2)
    ;;
  x86_64)
    name=win64
    openssl_target=mingw64
    # The x64 convention keeps the stack 16-byte aligned at every call.
    openssl_arch_options=()
    ;;
  *)
    echo "build-win32: ARCH must be i686 or x86_64, not $arch" >&2
    exit 2
    ;;
esac
host=$arch-w64-mingw32
# Debian names the packages with x86-64 for x86_64.
package_arch=${arch//_/-}
# The POSIX-thread flavour of GCC (cmake/mingw-w64-$arch.cmake names the same
# compilers): its libstdc++ has std::thread and std::mutex, which the win32
# flavour of GCC 12 lacks; linked statically, its thread library leaves no
# runtime DLL behind.
cc=$host-gcc-posix
build_dir=${BUILD_DIR:-build-$name}
if [[ -n "${DECRYPTDLL_CACHE:-}" ]]; then
  cache=$DECRYPTDLL_CACHE
elif [[ -n "${XDG_CACHE_HOME:-}" || -n "${HOME:-}" ]]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/decryptdll
else
  cache=/var/cache/decryptdll
fi
cores=$(nproc)
jobs=${JOBS:-$((cores < 8 ? cores : 8))}

log() { echo "build-$name: $*"; }

scripts/setup.sh "g++-mingw-w64-$package_arch-posix" debian-keyring dpkg-dev patch

# ---------------------------------------------------------------------------
# OpenSSL's libcrypto for mingw, from Debian's source package.
# ---------------------------------------------------------------------------
# Configure options: static libcrypto without loadable modules or tests.
openssl_options=("$openssl_target" "--cross-compile-prefix=$host-" no-shared no-module no-tests
  "${openssl_arch_options[@]}")
# Debian's position-independent-code patch touches only the 32-bit x86
# assembly, where it emits ELF GOT relocations that COFF cannot represent:
# the 32-bit build reverses it and keeps the assembly.
reverse_pic_patch=false
if [[ $arch == i686 ]]; then reverse_pic_patch=true; fi
toolchain_id=$({
  $cc --version | head -n 1
  dpkg-query -W -f='${Version}\n' "gcc-mingw-w64-$package_arch-posix" \
    "binutils-mingw-w64-$package_arch" "mingw-w64-$package_arch-dev"
  echo "${openssl_options[*]}"
  if $reverse_pic_patch; then echo "pic.patch reversed"; fi
} | sha256sum | cut -c1-12)

apt_dir=$cache/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o APT::Sandbox::User=root)

private_apt_update() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
  if ! apt-get "${apt_options[@]}" update -qq >"$apt_dir/update.log" 2>&1; then
    if ! ls "$apt_dir/lists/"*Sources >/dev/null 2>&1; then
      cat "$apt_dir/update.log" >&2
      return 1
    fi
    log "private apt update failed; using the source lists fetched before"
  fi
}

# The source versions to try: the installed OpenSSL's first, then every
# 3.0.x source the mirror lists, newest first.
source_candidates() {
  local installed
  # (libssl3 may be installed for two architectures: one line each.)
  installed=$(dpkg-query -W -f='${Version}\n' libssl3 2>/dev/null | head -n 1 || true)
  if [[ -n "$installed" ]]; then echo "$installed"; fi
  apt-cache "${apt_options[@]}" showsrc openssl 2>/dev/null |
    sed -n 's/^Version: //p' | grep '^3\.0\.' | sort -u -r -V
}

openssl_prefix=""
find_cached_openssl() {
  local version
  for version in "$@"; do
    if [[ -f "$cache/openssl-$arch-$version-$toolchain_id/complete" ]]; then
      openssl_prefix=$cache/openssl-$arch-$version-$toolchain_id
      return 0
    fi
  done
  return 1
}

build_openssl() {
  # One work folder per architecture: the two builds may run at once.
  local work=$cache/work-$arch
  rm -rf "$work"
  mkdir -p "$work"
  local version="" candidate
  for candidate in "$@"; do
    if (cd "$work" && apt-get "${apt_options[@]}" source --download-only -qq \
      "openssl=$candidate" >"$work/download.log" 2>&1); then
      version=$candidate
      break
    fi
    log "no source package openssl $candidate on the mirror"
    rm -f "$work"/openssl_*
  done
  if [[ -z "$version" ]]; then
    log "no OpenSSL 3.0 source package could be downloaded"
    return 1
  fi
  log "building libcrypto for $host from Debian's openssl $version source"
  # The signature of the .dsc is checked against the Debian keyrings.
  (cd "$work" && dpkg-source --require-valid-signature -x openssl_*.dsc source >/dev/null)
  cd "$work/source"
  if $reverse_pic_patch && grep -qx 'pic.patch' debian/patches/series; then
    patch -R -p1 -s <debian/patches/pic.patch
  fi
  local prefix=$cache/openssl-$arch-$version-$toolchain_id
  rm -rf "$prefix"
  ./Configure "${openssl_options[@]}" --prefix="$prefix" --libdir=lib >"$work/configure.log" 2>&1 ||
    {
      cat "$work/configure.log" >&2
      return 1
    }
  make -j "$jobs" build_libs >"$work/make.log" 2>&1 || {
    tail -n 40 "$work/make.log" >&2
    return 1
  }
  make install_dev >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2
    return 1
  }
  # OpenSSL's applink source is not installed by a static build; the
  # library's OPENSSL_Applink export compiles it.
  cp ms/applink.c "$prefix/include/openssl/applink.c"
  echo "$version" >"$prefix/complete"
  cd - >/dev/null
  rm -rf "$work"
  openssl_prefix=$prefix
}

mkdir -p "$cache"
start=$(date +%s)
private_apt_update
mapfile -t candidates < <(source_candidates | awk '!seen[$0]++')
if find_cached_openssl "${candidates[@]}"; then
  log "libcrypto from the cache: $openssl_prefix"
else
  build_openssl "${candidates[@]}"
  log "libcrypto built in $(($(date +%s) - start)) s: $openssl_prefix"
fi

# ---------------------------------------------------------------------------
# The DLL, its import files and the Windows test programs.
# ---------------------------------------------------------------------------
# The preset of the architecture (CMakePresets.json: the toolchain file, the
# tests with warnings as errors, static libcrypto), in the chosen folder.
cmake --preset "mingw-$arch" -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DOPENSSL_ROOT_DIR="$openssl_prefix" >/dev/null
start=$(date +%s)
cmake --build "$build_dir" -j "$jobs"
log "built $build_dir/DecryptDLL.dll, $build_dir/DecryptDLL.lib and $build_dir/DecryptDLL.def" \
  "in $(($(date +%s) - start)) s"
