#!/usr/bin/env bash
# Builds Flyover for the browser (installing missing Debian packages first)
# and serves the page on 127.0.0.1. The site in build/web/site is static:
# any file server will do, and it works offline.
#
#   tools/web.sh [PORT]      (default 8110)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages cmake ninja-build python3
flyover_install_web_packages
flyover_build web
port=${1:-8110}
echo "Flyover: http://127.0.0.1:$port/   (address options: ?mode=2&clock=12:00:00.50&fps=35; Ctrl+C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory build/web/site "$port"
