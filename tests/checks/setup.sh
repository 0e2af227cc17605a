#!/usr/bin/env bash
# tools/setup.sh's installing as a user who is not root: without sudo, and
# with sudo refused, one line names the apt-get install to run as root and
# the script ends with status 1, apt-get never run; with sudo granted,
# apt-get runs through it. Fake id, sudo and apt-get stand in for the real.
#   tests/checks/setup.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A PATH of its own: the few commands setup.sh uses, a user's id, and a
# record of every apt-get call.
bin=$work/bin
mkdir -p "$bin"
for tool in dpkg-query grep wc cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
printf '#!%s\n[ "$1" = -u ] && echo 1000 || echo "uid=1000(player)"\n' "$BASH" >"$bin/id"
printf '#!%s\necho "apt-get $*" >>%q\n' "$BASH" "$work/apt-calls" >"$bin/apt-get"
chmod +x "$bin/id" "$bin/apt-get"
sudo_refused="#!$BASH
exit 1"
sudo_granted="#!$BASH
[ \"\$1\" = -v ] && exit 0
exec \"\$@\""

missing=flyover-no-such-package
for case in "no sudo" "sudo refused" "sudo granted"; do
  rm -f "$bin/sudo" "$work/apt-calls"
  case $case in
    "sudo refused") echo "$sudo_refused" >"$bin/sudo" && chmod +x "$bin/sudo" ;;
    "sudo granted") echo "$sudo_granted" >"$bin/sudo" && chmod +x "$bin/sudo" ;;
  esac
  status=0
  FLYOVER_LOG= PATH=$bin "$BASH" -c 'source "$1/tools/setup.sh"; flyover_install_packages "$2"' tools/run.sh "$source_dir" "$missing" \
    >"$work/out" 2>"$work/err" || status=$?
  if [ "$case" = "sudo granted" ]; then
    [ "$status" -eq 0 ] || fail "$case: status $status: $(cat "$work/err")"
    grep -q "^apt-get install .*$missing" "$work/apt-calls" 2>/dev/null || fail "$case: apt-get install was not run"
    continue
  fi
  [ "$status" -eq 1 ] || fail "$case: status $status, not 1"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$case: $(wc -l <"$work/err") lines on standard error, not one: $(cat "$work/err")"
  grep -q "as root, run: apt-get install --no-install-recommends $missing\$" "$work/err" ||
    fail "$case: the line does not name the command to run: $(cat "$work/err")"
  [ -e "$work/apt-calls" ] && fail "$case: apt-get ran: $(cat "$work/apt-calls")"
  [ -s "$work/out" ] && fail "$case: standard output has $(cat "$work/out")"
done

[ "$failures" -eq 0 ] || exit 1
echo "without root: one line with the command for root, status 1; with sudo, apt-get through it"
