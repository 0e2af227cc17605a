#!/bin/bash
# Watching a recording: flyover --play shows a script at its pace, from the
# recording's clock and mode, paused and resumed on the way; what it shows
# is what flyover-headless replays. And a pause in a live session: the title
# says so, and the clock the program reads stands still meanwhile; losing the
# focus pauses too.
#
#   bash play.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

data=$(realpath "$3")
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

# The scripted tour as a recording of mode 2 from 12:00:00.50, ending at 110.
{
  printf '# flyover session recording\n# command line: 2\n# terrain clock 12:00:00.50\n'
  grep -v '^#' "$data/tour.txt"
  printf '# replay: flyover-headless --clock 12:00:00.50 --frames 110 --input tour.txt -- 2\n'
} >recording.txt
"$headless" --clock 12:00:00.50 --frames 110 --input recording.txt --png replay.png -- 2 >replay.txt ||
  fail "the headless replay failed"

# Played in the window: keys other than Esc and the window's are not the
# program's, so the walk is the recording's alone; Pause holds it a while.
launch --play recording.txt
sleep 0.8
xdotool key --delay 0 Up m ctrl p
hold Pause 0.1
sleep 0.3
[ "$(xdotool getwindowname "$window")" = "Flyover — paused" ] || fail "paused, the title is $(xdotool getwindowname "$window")"
sleep 1
hold Pause 0.1
for _ in $(seq 100); do
  [ "$(xdotool getwindowname "$window")" = "Flyover — press any key to close" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$window")" = "Flyover — press any key to close" ] || fail "the recording did not end"
grep -q '^terrain clock 12:00:00.50$' out.txt || fail "the recording's clock was not used: $(cat out.txt)"
hold F12 0.1
sleep 0.5
xdotool key space
await_exit "after the recording was shown"
shot=$(find . -maxdepth 1 -name 'flyover-*.png' | head -1)
[ -n "$shot" ] || fail "no screenshot of the closing screen"
# The closing screen below its two text rows (the frame-rate figure and the
# closing words differ with the clock) is the replay's last screen.
for f in "$shot" replay.png; do convert "$f" -crop 320x184+0+16 +repage -depth 8 rgb:- | sha256sum; done >sums.txt
[ "$(sort -u sums.txt | wc -l)" = 1 ] || fail "the window showed another last frame than the replay"

# A live session paused for two seconds in its four: the average frame rate
# counts the four alone.
launch 1
sleep 1
hold p 0.1
sleep 0.3
[ "$(xdotool getwindowname "$window")" = "Flyover — paused" ] || fail "P did not pause"
sleep 2
hold p 0.1
sleep 0.3
[ "$(xdotool getwindowname "$window")" = "Flyover" ] || fail "P did not resume"
sleep 2
hold Escape 0.2
sleep 0.5
xdotool key space
await_exit "after a pause"
average=$(sed -n 's/^Average FPS: \([0-9]*\).*/\1/p' out.txt)
[ -n "$average" ] && [ "$average" -ge 30 ] || fail "the pause counted in the frame rate: $(cat out.txt)"

# Another window taking the focus pauses; the focus back goes on.
launch 1
sleep 1
xmessage -title other "another window" 2>/dev/null &
other_pid=$!
other=$(timeout 10 xdotool search --sync --name '^other$' | head -1)
[ -n "$other" ] || fail "the other window did not appear"
xdotool windowfocus "$other"
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "Flyover — paused" ] || fail "losing the focus did not pause"
xdotool windowfocus "$window"
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "Flyover" ] || fail "the focus back did not go on"
kill "$other_pid"
hold Escape 0.2
sleep 0.5
xdotool key space
await_exit "after the focus came back"

echo "ok: a recording shown as it replays, paused on the way; a live pause left out of the clock"
