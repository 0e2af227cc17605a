#!/usr/bin/env bash
# Makes the desktop icons from a frame of the program: the README's flight,
# the last frame before Esc, a 128x128 square of water and hills taken from it,
# scaled sharp to 256 and 128 and averaged down to the smaller sizes. The icons
# are checked in, so that building and packaging need no picture tools.
#   packaging/make-icons.sh [path/to/flyover-headless]
set -euo pipefail
cd "$(dirname "$0")"
headless=${1:-../build/release/app/flyover-headless}
frame=$(mktemp --suffix=.png)
trap 'rm -f "$frame"' EXIT
"$headless" --clock 12:00:00.50 --frames 70 --input ../docs/flight.txt --png "$frame" --png-at 71 -- 2 >/dev/null
mkdir -p icons
for size in 16 22 24 32 48 64 128 256; do
  filter=box
  [ "$size" -ge 128 ] && filter=point
  convert "$frame" -crop 128x128+60+72 +repage -filter "$filter" -resize "${size}x${size}" -strip "icons/$size.png"
  echo "icons/$size.png"
done
