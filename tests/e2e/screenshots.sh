#!/bin/bash
# F12 saves into the user's pictures folder, in a Flyover folder there (as
# xdg-user-dir names it), or into the folder chosen with --screenshots or
# `screenshots = DIR`; the title says the file's name for a few seconds.
#
#   bash screenshots.sh FLYOVER FLYOVER_HEADLESS DATADIR
set -u

source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

export HOME="$work/home"
mkdir -p "$HOME/Pictures" "$XDG_CONFIG_HOME/flyover" "$work/chosen" "$work/from-file"
printf 'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Pictures"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

# Presses F12 until a PNG appears in FOLDER (frames are shown once the loop runs).
await_shot() {
  for _ in $(seq 100); do
    hold F12 0.05
    for _ in $(seq 10); do
      [ -n "$(find "$1" -maxdepth 1 -name 'flyover-*.png' 2>/dev/null)" ] && return 0
      sleep 0.1
    done
  done
  fail "F12 saved nothing into $1: $(cat err.txt)"
}

launch 1
await_shot "$HOME/Pictures/Flyover"
shot=$(basename "$(find "$HOME/Pictures/Flyover" -name 'flyover-*.png' | head -1)")
case "$(xdotool getwindowname "$window")" in
  "Flyover — screenshot saved as $shot") ;;
  *) fail "the title does not name the screenshot $shot: $(xdotool getwindowname "$window")" ;;
esac
# A few seconds later the title is the window's again.
sleep 7
[ "$(xdotool getwindowname "$window")" = Flyover ] || fail "the title still says $(xdotool getwindowname "$window")"
quit "after the screenshot into the pictures folder"
[ -z "$(find . -maxdepth 1 -name 'flyover-*.png')" ] || fail "a screenshot went into the current folder"

launch --screenshots "$work/chosen" 1
await_shot "$work/chosen"
quit "after the screenshot into --screenshots"

printf 'screenshots = %s\n' "$work/from-file" >"$XDG_CONFIG_HOME/flyover/flyover.conf"
launch 1
await_shot "$work/from-file"
quit "after the screenshot into the settings file's folder"

echo "ok: F12 into the pictures folder's Flyover, --screenshots and screenshots = DIR"
