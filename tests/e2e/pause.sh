#!/bin/bash
# Pause holds the program's input back: keys, buttons and motion while paused
# are dropped, not kept for later, and on going on the program sees the keys
# as they are held then. The window's own keys still work while paused.
#
#   bash pause.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

title() { xdotool getwindowname "$window" 2>/dev/null; }
await_title() {
  for _ in $(seq 100); do
    [ "$(title)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the title is '$(title)', not '$1'"
}

FLYOVER_RECORD="$work/paused.txt" launch 1
sleep 2
# P, Esc, M, mouse motion and a click while paused, then P: nothing of it reaches the program.
hold p 0.1
await_title "Flyover — paused"
hold Escape 0.2
hold m 0.2
xdotool mousemove_relative -- 80 0
xdotool click 3
hold p 0.1
await_title "Flyover"
sleep 1
kill -0 "$flyover_pid" 2>/dev/null || fail "Esc pressed while paused ended the flight"

# Up held down across the end of a pause is seen held from then on.
hold p 0.1
await_title "Flyover — paused"
xdotool keydown Up
sleep 0.3
hold p 0.1
await_title "Flyover"
sleep 0.5
xdotool keyup Up
sleep 0.5

hold Escape 0.2
sleep 0.5
xdotool key space
await_exit "after the pauses"
events=$(grep -v '^#' paused.txt)
grep -q ' key m ' <<<"$events" && fail "M pressed while paused reached the program: $events"
grep -q ' mouse right ' <<<"$events" && fail "a click while paused reached the program: $events"
grep -q ' mouse move ' <<<"$events" && fail "motion while paused reached the program: $events"
[ "$(grep -c ' key esc down' <<<"$events")" = 1 ] || fail "Esc went down more than once: $events"
grep -q ' key up down' <<<"$events" || fail "Up held on going on was not seen: $events"
grep -q ' key up up' <<<"$events" || fail "Up let go after the pause was not seen: $events"
echo "ok: input while paused dropped, keys held on going on seen"
