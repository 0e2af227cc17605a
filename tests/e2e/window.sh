#!/bin/bash
# The window as a person uses it, on a virtual X display: fly with keys sent
# by xdotool, look at the window, take a screenshot with F12, quit with Esc
# and a key, and replay the session's recording with flyover-headless.
#
#   bash window.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"

# Without a display there is no window, and flyover says so.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS="$window_asan" "$flyover" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 1 ] || fail "without a display flyover ended with status $status"
grep -q '^flyover: cannot open a window: ' "$work/err.txt" || fail "without a display flyover did not say why"

start_display

# F12 is the window's: it saves a screenshot whenever frames are shown, but
# start-up shows none, so the first screenshot after it shows that the frame
# loop runs.
screenshots() { find . -maxdepth 1 -name 'flyover-*.png' | wc -l; }
await_screenshot() {
  local before
  before=$(screenshots)
  hold F12 0.1
  for _ in $(seq 300); do
    [ "$(screenshots)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the window did not take F12 ($1)"
}

FLYOVER_RECORD="$work/session.txt" FLYOVER_CLOCK=12:00:00.50 launch 1
await_screenshot "after start-up"

# Walk, turn, open the map, jump.
hold Up 1.2
hold Left 0.5
hold m 0.2
hold space 0.3
sleep 0.5

# What the window shows while it flies: terrain, not a blank or a single colour.
import -window "$window" shot.png || fail "cannot take a picture of the window"
size=$(convert shot.png -format '%wx%h' info:)
colours=$(convert shot.png -format '%k' info:)
[ "$size" = "960x720" ] || fail "the window is $size, not 960x720"
[ "$colours" -ge 20 ] || fail "the window shows only $colours colours"

# F12 saved the screen as a 320x200 PNG in the current folder, and said so.
shot=$(find . -maxdepth 1 -name 'flyover-*.png' | head -1)
shot=${shot#./}
[ "$(convert "$shot" -format '%wx%h' info:)" = "320x200" ] || fail "the screenshot is not 320x200"
grep -q "screenshot saved as $shot" err.txt || fail "F12 did not say where the screenshot went"

# Fire: the whole sequence runs inside one frame-loop iteration (some 200
# frames, about six seconds) before keys are read again; the window still
# takes its own keys meanwhile.
hold ctrl 0.2
sleep 1
await_screenshot "during the fire"
sleep 9

# Look around with the mouse and walk on with the right button.
xdotool mousemove_relative -- 60 0
sleep 0.2
xdotool mousemove_relative -- 0 -40
sleep 0.2
xdotool mousedown 3
sleep 0.5
xdotool mouseup 3
sleep 0.3

# Esc ends the flight; the closing screen waits for a key.
hold Escape 0.3
sleep 0.5
kill -0 "$flyover_pid" 2>/dev/null || fail "flyover ended before the final key"
xdotool key space

await_exit "after the final key"
grep -q '^terrain clock 12:00:00.50$' out.txt || fail "no terrain clock line"
grep -q '^Average FPS: ' out.txt || fail "no Average FPS line"

# The recording holds what was sent, and replays to its end.
[ -f session.txt ] || fail "no recording"
for event in "key up down" "key left down" "key m down" "key space down" "key ctrl down" "key esc down" \
  "mouse right down" "mouse right up" "mouse move"; do
  grep -q "^[0-9]* $event" session.txt || fail "the recording has no '$event'"
done
line=$(grep '^# replay: flyover-headless ' session.txt) || fail "the recording has no replay line"
read -r -a words <<<"${line#\# replay: flyover-headless }"
"$headless" --png replay.png "${words[@]}" >replay.txt 2>&1 || fail "the replay failed: $(cat replay.txt)"
grep -q '^Average FPS: ' replay.txt || fail "the replay printed no Average FPS"
[ "$(convert replay.png -format '%k' info:)" -ge 20 ] || fail "the replay's last screen shows no terrain"

# Closing the window (here: the terminal's end-of-session signal, which
# reaches the program as the same quit event) counts as Esc, then as the
# final key: the program ends normally and the recording is complete.
FLYOVER_RECORD="$work/closed.txt" launch
hold Up 0.5
kill -TERM "$flyover_pid"
await_exit "after its window was closed"
grep -q '^Average FPS: ' out.txt || fail "no Average FPS line after the window was closed"
[ "$(grep -v '^#' closed.txt | tail -1 | cut -d' ' -f2-)" = "key esc down" ] || fail "closing was not recorded as Esc"
grep -q '^# replay: ' closed.txt || fail "the recording of the closed window is not complete"

echo "ok: window $size with $colours colours, $(grep -c -v '^#' session.txt) events recorded and replayed"
