#!/bin/bash
# The window under a window manager (openbox) comes back at the very place
# and size it was left, run after run; a remembered window that no longer
# fits the display, its frame included, becomes the largest whole multiple
# that fits; --scale beyond the display opens the largest that fits and
# says so; the title is right in both properties window managers read.
#
#   bash restore.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
if ! command -v openbox >/dev/null; then
  echo "skipped: openbox is not installed"
  exit 0
fi
conf="$XDG_CONFIG_HOME/flyover/flyover.conf"

start_wm() {
  start_display "$1"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not start: $(cat "$work/openbox.log")"
}
stop_wm() {
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null
  wait "$wm_pid" "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

# The window's inside: WIDTHxHEIGHT+X+Y on the display.
geometry() { xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h "+" x "+" y}'; }
# The frame's extents the manager put around it: left, right, top, bottom.
extents() { xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }
remembered() { awk -F' = ' '/^window_width/{w=$2} /^window_height/{h=$2} /^window_x/{x=$2} /^window_y/{y=$2} END{print w "x" h "+" x "+" y}' "$conf"; }
settle() {
  # The manager maps the window, then it is placed: wait until it stands still.
  local before= now
  for _ in $(seq 30); do
    sleep 0.3
    now=$(geometry)
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}

start_wm 1280x1024
launch 1
settle
first=$(geometry)
read -r left right top bottom <<<"$(extents)"
[ -n "$bottom" ] || fail "openbox gave the window no frame"
# The first window and its frame fit the display.
read -r w h x y <<<"$(tr 'x+' '  ' <<<"$first")"
[ $((y - top)) -ge 0 ] && [ $((y + h + bottom)) -le 1024 ] && [ $((x - left)) -ge 0 ] &&
  [ $((x + w + right)) -le 1280 ] || fail "the first window $first with its frame ($left $right $top $bottom) is off the display"
quit "after the first run"
[ "$(remembered)" = "$first" ] || fail "the window was at $first, the settings file says $(remembered)"
for run in 2 3 4; do
  launch 1
  settle
  [ "$(geometry)" = "$first" ] || fail "run $run: the window came back at $(geometry), not $first"
  quit "after run $run"
done

# Moved and resized by hand, it comes back there.
launch 1
settle
xdotool windowsize "$window" 700 560 windowmove "$window" 100 150
settle
moved=$(geometry)
quit "after the move"
[ "$(remembered)" = "$moved" ] || fail "the window was at $moved, the settings file says $(remembered)"
launch 1
settle
[ "$(geometry)" = "$moved" ] || fail "the moved window came back at $(geometry), not $moved"
quit "in the moved window"

# The title, paused too, in both of the window's name properties.
launch 1
settle
hold p 0.1
sleep 0.5
for property in _NET_WM_NAME WM_NAME; do
  said=$(LC_ALL=C.UTF-8 xprop -id "$window" "$property")
  case "$said" in
    *'"Flyover — paused"') ;;
    *) fail "$property while paused: $said" ;;
  esac
done
hold p 0.1
quit "after the titles"
stop_wm

# A remembered 1280x960 on a display that shrank to 1024x768: the largest
# multiple that fits with its frame, on the display.
printf 'window_x = 0\nwindow_y = 40\nwindow_width = 1280\nwindow_height = 960\n' >"$conf"
start_wm 1024x768
launch 1
settle
read -r w h x y <<<"$(tr 'x+' '  ' <<<"$(geometry)")"
read -r left right top bottom <<<"$(extents)"
[ "$w" = 960 ] && [ "$h" = 720 ] || fail "the remembered window on a smaller display is ${w}x$h, not 960x720"
[ $((y - top)) -ge 0 ] && [ $((y + h + bottom)) -le 768 ] && [ $((x - left)) -ge 0 ] &&
  [ $((x + w + right)) -le 1024 ] || fail "the remembered window $(geometry) with its frame is off the display"
quit "on the smaller display"

# --scale beyond the display: the largest that fits, said in one line; that is remembered.
rm -f "$conf"
launch --scale 10 1
settle
read -r w h x y <<<"$(tr 'x+' '  ' <<<"$(geometry)")"
[ "$w" = 960 ] && [ "$h" = 720 ] || fail "--scale 10 on 1024x768 gave ${w}x$h, not 960x720"
grep -q '^flyover: --scale 10 does not fit the display; the window is 3 multiples (960x720)$' err.txt ||
  fail "--scale 10 did not say what it did: $(cat err.txt)"
quit "after --scale 10"
grep -q '^window_width = 960$' "$conf" || fail "the size kept after --scale 10: $(cat "$conf")"
launch --scale 52 1
settle
[ "$(geometry | cut -d+ -f1)" = 960x720 ] || fail "--scale 52 gave $(geometry)"
grep -q 'Window is too large' err.txt && fail "SDL's message reached the user: $(cat err.txt)"
quit "after --scale 52"

echo "ok: $first came back four times, the moved window too; titles; fit on a smaller display; --scale capped"
