#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the library.
#   scripts/setup.sh [PACKAGE...]   also installs the named Debian packages
set -euo pipefail

packages=(cmake g++ make libssl-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  libcli11-dev nlohmann-json3-dev libsimdjson-dev python3 python3-pytest "$@")
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
