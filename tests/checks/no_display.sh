#!/usr/bin/env bash
# The window without a display: one line on standard error, whatever SDL and
# the libraries under it would say while they look for one, and status 1.
#   tests/checks/no_display.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER "$2/app/flyover" 2 >/dev/null 2>"$err" || status=$?
cat "$err"
[ "$status" -eq 1 ] || { echo "FAIL: status $status, not 1"; exit 1; }
[ "$(wc -l <"$err")" -eq 1 ] || { echo "FAIL: $(wc -l <"$err") lines on standard error, not one"; exit 1; }
grep -q '^flyover: cannot open a window: ' "$err" || { echo "FAIL: the line does not say that no window opens"; exit 1; }
