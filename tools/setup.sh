#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Flyover
# need, when any of them is missing. Sourced by tools/run.sh and tools/test.sh.
set -euo pipefail

FLYOVER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libpng-dev libgif-dev     # the window and pictures
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev  # tests, benchmarks, SHA-256 of golden frames
  xvfb xdotool imagemagick x11-utils    # the window's end-to-end test
  clang libclang-rt-14-dev              # the fuzz targets (libFuzzer)
)

flyover_missing_packages() {
  local missing=()
  for p in "${FLYOVER_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

flyover_install_packages() {
  local missing
  missing=$(flyover_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing Debian packages: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

flyover_build() {  # flyover_build PRESET [TARGET...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}
