#!/usr/bin/env bash
# Makes the README's picture and animation with flyover-headless.
#   docs/make-pictures.sh [path/to/flyover-headless]
set -euo pipefail
cd "$(dirname "$0")"
headless=${1:-../build/release/app/flyover-headless}
# The picture is the flight's last frame as it was presented (71 presentations),
# without the shutdown text that the final screen has.
"$headless" --clock 12:00:00.50 --frames 70 --input flight.txt --png flyover.png --png-at 71 -- 2
"$headless" --clock 12:00:00.50 --frames 90 --input flight.txt --gif flight.gif -- 2
