#!/bin/bash
# The program's pace when the window closes during a flight: the unseen rest
# of the fire sequence runs on the program's clock at its pace, so "Average
# FPS" reads about 35, and the recording replays the same. --vsync and
# --no-vsync keep the pace.
#
#   bash pace.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

FLYOVER_RECORD="$work/flight.txt" FLYOVER_CLOCK=12:00:00.50 launch 1
sleep 2
hold ctrl 0.15
sleep 0.3
kill -TERM "$flyover_pid"
await_exit "after its window was closed during the flight"
fps=$(sed -n 's/^Average FPS: *\([0-9.]*\).*/\1/p' out.txt)
[ -n "$fps" ] || fail "no Average FPS line"
# Some 2.5 s were seen at 35 frames a second; the rest, some 200 frames,
# counts at the same pace. Drawn at once it read over 100.
awk -v f="$fps" 'BEGIN { exit !(f > 25 && f < 40) }' || fail "Average FPS $fps after a quit during the flight, not about 35"
line=$(grep '^# replay: flyover-headless ' flight.txt) || fail "the recording has no replay line"
read -r -a words <<<"${line#\# replay: flyover-headless }"
"$headless" "${words[@]}" >replay.txt 2>&1 || fail "the replay failed: $(cat replay.txt)"
grep -q '^Average FPS: ' replay.txt || fail "the replay printed no Average FPS"
# The pace is the same whether presents wait for the display's refresh or not.
for choice in --vsync --no-vsync; do
  launch "$choice" 1
  sleep 3
  hold Escape 0.2
  sleep 0.5
  xdotool key space
  await_exit "with $choice"
  paced=$(sed -n 's/^Average FPS: *\([0-9.]*\).*/\1/p' out.txt)
  awk -v f="$paced" 'BEGIN { exit !(f > 25 && f < 40) }' || fail "Average FPS ${paced:-none} with $choice, not about 35"
done

echo "ok: Average FPS $fps after the window closed during a flight"
