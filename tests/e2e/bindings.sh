#!/bin/bash
# Keys bound in the settings file stand for the program's keys (recorded as
# those keys, so the recording replays the same); mouse_sensitivity scales
# the pointer's motion, counted against the first window's picture.
#
#   bash bindings.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display
conf="$XDG_CONFIG_HOME/flyover/flyover.conf"
mkdir -p "$(dirname "$conf")"

# The sum of the turns recorded (mouse move DX DY).
turned() { awk '$2 == "mouse" && $3 == "move" { s += $4 } END { print s + 0 }' "$1"; }
# A hand movement of 200 pixels to the right, in steps.
sweep() {
  for _ in $(seq 10); do
    xdotool mousemove_relative -- 20 0
    sleep 0.05
  done
  sleep 0.5
}

printf 'bind_up = W\nbind_ctrl = Return, Right Ctrl\nbind_m = Nowhere\n' >"$conf"
FLYOVER_RECORD="$work/bound.txt" launch 1
sleep 2
hold w 0.3
sleep 0.3
sweep
quit "with keys bound"
grep -q ' key up down$' bound.txt || fail "W did not walk: $(grep -v '^#' bound.txt)"
grep -q ' key w ' bound.txt && fail "W reached the program as itself"
grep -q '^flyover: warning: no key is called "Nowhere" (bind_m)$' err.txt || fail "the unknown key was not named: $(cat err.txt)"
line=$(grep '^# replay: flyover-headless ' bound.txt) || fail "the recording has no replay line"
read -r -a words <<<"${line#\# replay: flyover-headless }"
"$headless" "${words[@]}" >replay.txt 2>&1 || fail "the replay failed: $(cat replay.txt)"
one=$(turned bound.txt)
[ "$one" -gt 0 ] || fail "the mouse did not turn: $(grep -v '^#' bound.txt)"

printf 'mouse_sensitivity = 2\n' >"$conf"
FLYOVER_RECORD="$work/double.txt" launch 1
sleep 2
sweep
quit "with mouse_sensitivity 2"
two=$(turned double.txt)
# Twice the turn for the same hand movement, give or take a step's fraction.
[ $((two - 2 * one)) -le 4 ] && [ $((2 * one - two)) -le 4 ] || fail "mouse_sensitivity 2 turned $two, not about twice $one"
echo "ok: W walked, Return and Right Ctrl bound; the same sweep turned $one, and $two at sensitivity 2"
