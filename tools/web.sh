#!/usr/bin/env bash
# Builds Flyover for the browser (installing missing Debian packages first)
# and serves the page on 127.0.0.1. The site in build/web/site is static:
# any file server will do, and it works offline.
#
#   tools/web.sh [PORT]      (default 8110)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8110}
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "tools/web.sh: \"$port\" is not a port; give one from 1 to 65535: tools/web.sh 8111" >&2
  exit 2
fi
port=$((10#$port))
in_use() { echo "tools/web.sh: port $port on 127.0.0.1 is in use; give another: tools/web.sh $((port % 65535 + 1))" >&2; exit 1; }
# Something answers there already: said before the build, not after it.
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && in_use
source tools/setup.sh
flyover_install_packages cmake ninja-build python3
flyover_install_web_packages
flyover_build web flyover-web  # the site alone, not the tests' runner
echo "Flyover: http://127.0.0.1:$port/   (address options: ?mode=2&clock=12:00:00.50&fps=35; Ctrl+C stops)"
status=0
python3 - "$port" build/web/site <<'PY' || status=$?
import errno, functools, http.server, sys
port, site = int(sys.argv[1]), sys.argv[2]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as e:
    sys.exit(3 if e.errno == errno.EADDRINUSE else f"tools/web.sh: cannot serve on port {port}: {e.strerror}")
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
[ "$status" -eq 3 ] && in_use
exit "$status"
