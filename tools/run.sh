#!/usr/bin/env bash
# Builds Flyover (installing missing Debian packages first) and opens its
# window. Arguments go to the program: 0 or none boxes, 1 flat triangles,
# 2 textured triangles.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages
flyover_build release flyover flyover-headless
exec build/release/app/flyover "$@"
