#!/bin/bash
# The window's size and fullscreen on a display without a window manager: the
# first window is the largest whole multiple of the picture that fits, or
# --scale multiples; Alt+Enter and F11 show the whole picture letterboxed on
# the display and give the window back as it was; size, place and fullscreen
# are remembered in the settings file, and a line not understood is a
# warning, in the title too, and kept.
#
#   bash fit.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display 1024x768
conf="$XDG_CONFIG_HOME/flyover/flyover.conf"

geometry() { xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h "+" x "+" y}'; }

# The highest and lowest brightness in a part of a picture, 0..1.
brightest() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:maxima]' info:; }
is_black() { [ "$(brightest "$1" "$2")" = 0 ]; }

# 1024x768 holds three multiples of 320x240.
launch 1
sleep 1
[ "$(geometry)" = "960x720+32+24" ] || fail "the first window is $(geometry), not 960x720 in the middle"
quit "after the first window"
grep -q '^window_width = 960$' "$conf" || fail "the window's width was not kept: $(cat "$conf")"

# Two multiples asked for; fullscreen and back.
launch --scale 2 1
sleep 1
[ "$(geometry)" = "640x480+192+144" ] || fail "--scale 2 gave $(geometry)"
xdotool key --delay 100 alt+Return
sleep 1
import -window root full.png || fail "cannot take a picture of the display"
# The picture fills 960x720 in the middle: black bars around it, the
# frame-rate figure in its top-left corner, terrain at its bottom.
is_black full.png 32x768+0+0 && is_black full.png 32x768+992+0 && is_black full.png 960x24+32+0 &&
  is_black full.png 960x24+32+744 || fail "fullscreen: something outside the letterboxed picture"
is_black full.png 120x29+32+24 && fail "fullscreen: the frame-rate figure's corner is not shown"
is_black full.png 960x40+32+700 && fail "fullscreen: the picture's bottom is not shown"
xdotool key F11
sleep 1
[ "$(geometry)" = "640x480+192+144" ] || fail "back from fullscreen the window is $(geometry)"
import -window root back.png || fail "cannot take a picture of the display"
is_black back.png 80x19+192+144 && fail "back from fullscreen: the frame-rate figure's corner is not shown"
is_black back.png 640x40+192+580 && fail "back from fullscreen: the picture's bottom is not shown"
quit "after fullscreen and back"

# The remembered window; then fullscreen from the start, remembered too.
launch 1
sleep 1
[ "$(geometry)" = "640x480+192+144" ] || fail "the remembered window came back as $(geometry)"
quit "in the remembered window"
launch --fullscreen 1
sleep 1
[ "$(geometry)" = "1024x768+0+0" ] || fail "--fullscreen gave $(geometry)"
quit "after --fullscreen"
grep -q '^fullscreen = 1$' "$conf" || fail "fullscreen was not kept"
grep -q '^window_width = 640$' "$conf" || fail "the window's size under fullscreen was not kept"

# A line that cannot be read, or is not known, is named with its line, in
# the title too; every other line is used, and the file rewritten keeps it.
printf 'fps = 20\nmy_own = 1\nwindow_width = wide\n' >"$conf"
launch 1
sleep 1
[ "$(geometry)" = "960x720+32+24" ] || fail "with a broken settings file the window is $(geometry)"
case "$(xdotool getwindowname "$window")" in
  "Flyover — warning: $conf:2: unknown setting \"my_own\"; line 3: "*) ;;
  *) fail "the title does not tell the warning: $(xdotool getwindowname "$window")" ;;
esac
quit "with a broken settings file"
grep -q "^flyover: warning: $conf:2: unknown setting \"my_own\"; line 3: expected a size in pixels" err.txt ||
  fail "no warning naming the file and lines: $(cat err.txt)"
[ "$(grep -c warning err.txt)" = 1 ] || fail "more than one warning: $(cat err.txt)"
[ "$(head -2 "$conf")" = "$(printf 'fps = 20\nmy_own = 1')" ] || fail "the user's lines were not kept: $(cat "$conf")"
grep -q '^window_width = 960$' "$conf" || fail "the window's place was not written: $(cat "$conf")"

echo "ok: first window, --scale, fullscreen and back, remembered settings"
