#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Flyover
# need, when any of them is missing. Sourced by tools/run.sh and tools/test.sh.
set -euo pipefail

FLYOVER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libpng-dev libgif-dev  # the window, PNGs, GIFs read back by the tests
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev  # tests, benchmarks, SHA-256 of golden frames
  xvfb xdotool imagemagick x11-utils    # the window's end-to-end test
  clang-format                          # the format check
  groff man-db desktop-file-utils       # man pages and the desktop entry, checked
  dpkg-dev file lintian                 # the Debian package: dependencies, build, check
  clang libclang-rt-14-dev              # the fuzz targets (libFuzzer)
)

# The browser build and its test: Debian's Emscripten, and Debian's Chromium
# for the test to drive. Node.js and npm (for the test's driver) come from
# Debian only where the machine has none of its own.
FLYOVER_WEB_PACKAGES=(emscripten chromium)
command -v node >/dev/null || FLYOVER_WEB_PACKAGES+=(nodejs)
command -v npm >/dev/null || FLYOVER_WEB_PACKAGES+=(npm)

flyover_missing_packages() {  # flyover_missing_packages [PACKAGE...]; default: FLYOVER_PACKAGES
  local missing=()
  local wanted=("$@")
  [ $# -eq 0 ] && wanted=("${FLYOVER_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

flyover_install_packages() {  # flyover_install_packages [PACKAGE...]; default: FLYOVER_PACKAGES
  local missing
  missing=$(flyover_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing Debian packages: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

flyover_install_web_packages() { flyover_install_packages "${FLYOVER_WEB_PACKAGES[@]}"; }

flyover_build() {  # flyover_build PRESET [TARGET...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  local jobs=()
  [ -n "${FLYOVER_JOBS:-}" ] && jobs=(-j "$FLYOVER_JOBS")
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" "${jobs[@]}" --target "$@"
  else
    cmake --build --preset "$preset" "${jobs[@]}"
  fi
}
