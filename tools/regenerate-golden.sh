#!/usr/bin/env bash
# Makes every golden file in tests/data again with flyover-headless and says,
# file by file, what changed. The golden files hold what the program must
# draw: regenerate them only when its output is meant to change, and look at
# every change this prints before committing it (tests/README.md).
#   tools/regenerate-golden.sh [--dry-run] [path/to/flyover-headless]
# --dry-run says what would change and writes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
dry_run=false
if [ "${1:-}" = --dry-run ]; then
  dry_run=true
  shift
fi
headless=${1:-build/release/app/flyover-headless}
[ -x "$headless" ] || { echo "no $headless: build the release preset first, or name flyover-headless" >&2; exit 2; }
data=tests/data
clock=12:00:00.50
in_names=12.00.00.50  # the clock as the files are named
frame_bytes=64000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
changed=0

# run ARGS...: flyover-headless on the golden clock; its first line (the shutdown text) goes to $work/stdout.
run() {
  "$headless" --clock "$clock" "$@" >"$work/out"
  head -1 "$work/out" >"$work/stdout"
}

# plural N ONE MANY
plural() { if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $3"; fi; }

# differences OLD NEW UNIT: how two files differ, counted in bytes or in units of UNIT bytes.
differences() {
  local old=$1 new=$2 unit=$3 what=$4
  local bytes first
  bytes=$(cmp -l "$old" "$new" 2>/dev/null | wc -l || true)
  first=$(cmp "$old" "$new" 2>/dev/null | sed -n 's/.* byte \([0-9]*\).*/\1/p' || true)
  local sizes=""
  [ "$(stat -c %s "$old")" = "$(stat -c %s "$new")" ] || sizes=", $(stat -c %s "$old") -> $(stat -c %s "$new") bytes"
  if [ -n "$first" ]; then
    echo "$(plural "$bytes" "byte differs" "bytes differ"), the first in $what $(((first - 1) / unit))$sizes"
  else
    echo "one is a prefix of the other$sizes"
  fi
}

# lines_differ OLD NEW: how two line lists differ.
lines_differ() {
  local count first
  count=$(diff <(cat -n "$1") <(cat -n "$2") | grep -c '^>' || true)
  first=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.* line \([0-9]*\)$/\1/p' || true)
  echo "$count of $(wc -l <"$2") lines are new${first:+, the first line $first (frame $((first - 1)))}; was $(wc -l <"$1") lines"
}

# keep NAME NEW HOW: puts a regenerated file in place and says what changed.
keep() {
  local name=$1 new=$2 how=$3
  local old=$data/$name
  if [ -f "$old" ] && cmp -s "$old" "$new"; then
    echo "unchanged  $name"
    return
  fi
  changed=$((changed + 1))
  if [ ! -f "$old" ]; then
    echo "new        $name"
  else
    case $how in
      frames) echo "changed    $name: $(differences "$old" "$new" "$frame_bytes" frame)" ;;
      map) echo "changed    $name: $(differences "$old" "$new" 1 "entry (row*128+column)")" ;;
      palette) echo "changed    $name: $(differences "$old" "$new" 3 "palette entry")" ;;
      lines) echo "changed    $name: $(lines_differ "$old" "$new")" ;;
      text) echo "changed    $name: \"$(cat "$old")\" -> \"$(cat "$new")\"" ;;
    esac
  fi
  $dry_run || cp "$new" "$old"
}

run --frames 0 --heightmap "$work/map" --palette "$work/palette"
keep "startup-$in_names.heightmap" "$work/map" map
keep palette.bin "$work/palette" palette

for mode in 0 1 2; do
  run --frames 2 --raw "$work/raw" -- "$mode"
  keep "still-$in_names-mode$mode.raw" "$work/raw" frames
  keep "still-$in_names-mode$mode.stdout" "$work/stdout" text

  run --frames 110 --input "$data/tour.txt" --raw "$work/raw" --heightmap "$work/map" -- "$mode"
  split -b "$frame_bytes" -d -a 4 "$work/raw" "$work/frame."
  for f in "$work"/frame.*; do sha256sum <"$f" | cut -d' ' -f1; done >"$work/hashes"
  rm -f "$work"/frame.*
  sha256sum <"$work/map" | cut -d' ' -f1 >"$work/map-hash"
  keep "tour-mode$mode.frames.sha256" "$work/hashes" lines
  keep "tour-mode$mode.heightmap.sha256" "$work/map-hash" lines
  keep "tour-mode$mode.stdout" "$work/stdout" text
done

if [ "$changed" -eq 0 ]; then
  echo "every golden file is as flyover-headless makes it"
elif $dry_run; then
  echo "$(plural "$changed" "golden file" "golden files") would change (nothing written)"
else
  echo "$(plural "$changed" "golden file" "golden files") changed: look at each change (git diff --stat $data) before committing"
fi
