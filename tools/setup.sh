#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Flyover
# need, when any of them is missing. Sourced by the other scripts in tools/.
set -euo pipefail

# Building the two programs and opening the window: what tools/run.sh needs.
FLYOVER_RUN_PACKAGES=(
  g++ cmake ninja-build
  libsdl2-dev libx11-dev libpng-dev     # the window, PNGs
  libwebp-dev pkg-config                # animated WebPs
  libavformat-dev libavcodec-dev libswscale-dev  # videos (H.264, VP9)
)

# Everything else the test suite needs (tools/test.sh).
FLYOVER_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libgif-dev  # tests, benchmarks, SHA-256 of golden frames, GIFs read back
  admesh                                # the STL model checked as a closed solid
  xvfb xdotool imagemagick x11-utils openbox  # the window's end-to-end tests (openbox: a window manager's frame)
  clang-format                          # the format check
  groff man-db desktop-file-utils file  # man pages, the desktop entry and the installed programs, checked
  dpkg-dev debhelper lintian appstream  # the Debian package: build, check, its metainfo
  clang libclang-rt-14-dev              # the fuzz targets (libFuzzer)
  python3                               # a server on a port, for tools/web.sh's check
)

# The browser build and its test: Debian's Emscripten, GoogleTest's sources
# (built with it for the browser build's own tests) and Debian's Chromium for
# the test to drive. Node.js (which runs those tests too) and npm (for the
# test's driver) come from Debian only where the machine has none of its own.
FLYOVER_WEB_PACKAGES=(emscripten googletest chromium)
command -v node >/dev/null || FLYOVER_WEB_PACKAGES+=(nodejs)
command -v npm >/dev/null || FLYOVER_WEB_PACKAGES+=(npm)

flyover_missing_packages() {  # flyover_missing_packages PACKAGE...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# flyover_install_packages [PACKAGE...]; default: every package the tests need.
# apt-get runs as root, or through sudo; without either it says which command
# to run as root and the script ends (status 1). With FLYOVER_LOG set, apt's
# output goes to that file and one line tells what was installed.
flyover_install_packages() {
  local wanted=("$@")
  [ $# -eq 0 ] && wanted=("${FLYOVER_RUN_PACKAGES[@]}" "${FLYOVER_TEST_PACKAGES[@]}")
  local missing
  missing=$(flyover_missing_packages "${wanted[@]}")
  [ -z "$missing" ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null || ! sudo -v 2>/dev/null; then
      echo "${0##*/}: missing Debian packages; as root, run: apt-get install --no-install-recommends $missing" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing $(wc -w <<<"$missing") Debian packages and what they need: $missing"
  flyover_apt() {
    "${sudo[@]}" apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing
  }
  if [ -n "${FLYOVER_LOG:-}" ]; then
    flyover_apt >>"$FLYOVER_LOG" 2>&1
  else
    flyover_apt
  fi || {
    echo "${0##*/}: apt-get could not install $missing${FLYOVER_LOG:+ (see $FLYOVER_LOG)}" >&2
    exit 1
  }
}

flyover_install_web_packages() { flyover_install_packages "${FLYOVER_WEB_PACKAGES[@]}"; }

flyover_build() {  # flyover_build PRESET [TARGET...]; FLYOVER_CONFIGURE: more options for cmake --preset
  local preset=$1; shift
  local configure=()
  [ -n "${FLYOVER_CONFIGURE:-}" ] && read -ra configure <<<"$FLYOVER_CONFIGURE"
  cmake --preset "$preset" "${configure[@]}" >/dev/null
  local jobs=()
  [ -n "${FLYOVER_JOBS:-}" ] && jobs=(-j "$FLYOVER_JOBS")
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" "${jobs[@]}" --target "$@"
  else
    cmake --build --preset "$preset" "${jobs[@]}"
  fi
}
