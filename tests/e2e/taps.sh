#!/bin/bash
# Keys tapped, not held: xdotool's `key` presses and lets go at once, so the
# press and its release reach the window together. Each tap must still be
# seen by the frame loop for an iteration: Esc ends the loop, M opens the
# map, Ctrl fires, and Esc tapped during the flight ends the loop after it.
#
#   bash taps.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

# The iteration of the first line matching PATTERN in a recording.
iteration_of() { grep -m1 "^[0-9]* $2\$" "$1" | cut -d' ' -f1; }

# An instant Esc ends the loop; a key then closes the window.
FLYOVER_RECORD="$work/esc.txt" launch 1
sleep 2
xdotool key --delay 0 Escape
sleep 1
kill -0 "$flyover_pid" 2>/dev/null || fail "flyover ended before the final key"
xdotool key space
await_exit "after Esc and a key were tapped"
grep -q '^Average FPS: ' out.txt || fail "no Average FPS line after a tapped Esc"
down=$(iteration_of esc.txt "key esc down")
[ -n "$down" ] || fail "the recording has no Esc going down"
grep -q "^# replay: flyover-headless .*--frames $down " esc.txt || fail "the replay does not stop where Esc was seen"

# Tapped M, tapped Ctrl (a fire sequence), Esc tapped during the flight.
FLYOVER_RECORD="$work/taps.txt" FLYOVER_CLOCK=12:00:00.50 launch 1
sleep 2
xdotool key --delay 0 m
sleep 0.5
xdotool key --delay 0 ctrl
sleep 1.5
xdotool key --delay 0 Escape
for _ in $(seq 150); do
  # The loop ended when the closing screen shows (its screen waits for a key).
  [ "$(xdotool getwindowname "$window" 2>/dev/null)" != Flyover ] && break
  sleep 0.1
done
sleep 0.5
kill -0 "$flyover_pid" 2>/dev/null || fail "flyover ended before the final key"
xdotool key Return
await_exit "after Esc was tapped during the flight"
grep -q '^Average FPS: ' out.txt || fail "no Average FPS line after the flight"
for key in m ctrl esc; do
  down=$(iteration_of taps.txt "key $key down")
  [ -n "$down" ] || fail "the tap of $key was not delivered"
  up=$(iteration_of taps.txt "key $key up")
  if [ "$key" != esc ]; then
    [ -n "$up" ] && [ "$up" -gt "$down" ] || fail "$key went up at iteration ${up:-never}, not after $down"
  fi
done

# The recording replays: the map is open and the crater blown in the replay too.
line=$(grep '^# replay: flyover-headless ' taps.txt) || fail "the recording has no replay line"
read -r -a words <<<"${line#\# replay: flyover-headless }"
"$headless" "${words[@]}" >replay.txt 2>&1 || fail "the replay failed: $(cat replay.txt)"
grep -q '^Average FPS: ' replay.txt || fail "the replay printed no Average FPS"

echo "ok: tapped Esc, M, Ctrl and Esc during the flight were all seen"
