# Shared by the end-to-end scripts: a virtual X display of their own, a work
# folder, failing with what flyover said, holding keys and waiting for the end.
#
#   source common.bash FLYOVER FLYOVER_HEADLESS
# sets flyover, headless, work (the current folder from then on), DISPLAY.

flyover=$(realpath "$1")
headless=$(realpath "$2")

if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed"
  exit 0
fi
for tool in xdotool xwininfo xmessage import convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# Under the sanitizers: the display libraries (D-Bus, Mesa's drivers, which
# are unloaded before the leak check runs) keep allocations past exit that
# are not the program's, so the window program runs without the leak check;
# every other check stays, and flyover-headless keeps the leak check too.
window_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
# Settings are remembered between runs: these runs start from none and keep none.
export XDG_CONFIG_HOME="$work/config"
xvfb_pid=
flyover_pid=
cleanup() {
  [ -n "$flyover_pid" ] && kill "$flyover_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt; do
    [ -s "$work/$f" ] && { echo "--- flyover $f"; cat "$work/$f"; }
  done
  exit 1
}

# Starts Xvfb (WIDTHxHEIGHT, 1280x1024 unless given) on a display number nobody uses.
start_display() {
  local display= n
  for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || fail "no free display number"
  Xvfb ":$display" -screen 0 "${1:-1280x1024}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# Runs flyover with ARGS in the background (environment from the caller),
# output in out.txt and err.txt, and waits for its window: in $window.
# A job in the background of a script ignores SIGINT and SIGQUIT unless told
# otherwise; flyover keeps what it was given, so it is given the defaults.
launch() {
  ASAN_OPTIONS=$window_asan env --default-signal=INT,QUIT "$flyover" "$@" >out.txt 2>err.txt &
  flyover_pid=$!
  window=$(timeout 20 xdotool search --sync --name '^Flyover' | head -1)
  [ -n "$window" ] || fail "no window appeared for flyover $*"
  xdotool windowfocus "$window" 2>/dev/null
}

# A key held down for a while.
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# Waits up to 10 s for flyover to end, then insists on exit status ${2:-0}.
await_exit() {
  for _ in $(seq 100); do
    kill -0 "$flyover_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$flyover_pid" 2>/dev/null && fail "flyover did not end $1"
  status=0
  wait "$flyover_pid" || status=$?
  flyover_pid=
  [ "$status" -eq "${2:-0}" ] || fail "flyover ended with status $status $1"
}

# Esc ends the flight and a key closes the window; then as await_exit.
quit() {
  hold Escape 0.2
  sleep 0.5
  xdotool key space
  await_exit "$1"
}

cd "$work" || fail "no work folder"
