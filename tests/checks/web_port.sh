#!/usr/bin/env bash
# tools/web.sh on a port that is in use, or on something that is no port:
# one line naming it and how to give another, before anything is installed
# or built.
#   tests/checks/web_port.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A listener on a free port of the loopback, which tells the port it took.
python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(60)' >"$work/port" &
listener=$!
trap 'kill $listener 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

for case in "$port in-use" "99999 not-a-port" "http not-a-port"; do
  read -r given what <<<"$case"
  status=0
  bash "$source_dir/tools/web.sh" "$given" >"$work/out" 2>"$work/err" </dev/null || status=$?
  expected=1
  [ "$what" = not-a-port ] && expected=2
  [ "$status" -eq "$expected" ] || fail "tools/web.sh $given: status $status, not $expected"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "tools/web.sh $given: not one line: $(cat "$work/err")"
  grep -q "$given.*give .*tools/web.sh [0-9]" "$work/err" || fail "tools/web.sh $given: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "tools/web.sh $given printed $(cat "$work/out")"
done
[ "$failures" -eq 0 ] || exit 1
echo "tools/web.sh: a port in use or no port is one line, with the way to give another"
