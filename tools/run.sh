#!/usr/bin/env bash
# Builds the two programs (installing the missing Debian packages that
# building and the window need, no more) and opens the window. Arguments go
# to the program: 0 or none boxes, 1 flat triangles, 2 textured triangles.
# The tests and benchmarks are left out of this build: tools/test.sh adds
# them and installs what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages "${FLYOVER_RUN_PACKAGES[@]}"
FLYOVER_CONFIGURE="-DFLYOVER_TESTS=OFF -DFLYOVER_BENCHMARKS=OFF" flyover_build release flyover flyover-headless
exec build/release/app/flyover "$@"
