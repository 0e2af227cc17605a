#!/usr/bin/env bash
# Before and after, side by side, as the tables of bench/README.md:
#
#   bench/compare.sh AFTER_BUILD BEFORE_BUILD [RUNS [THREAD_COUNT...]]
#   bench/compare.sh build/release ../before/build/release 7 1 2 4 8
#
# - The walking replay (walk.txt, 2,000 iterations) in each mode, timed by
#   flyover-headless's own summary line: the frame loop's presentations and
#   the time they took, start-up excluded. Before and after run in turn,
#   RUNS times each, and the speed-up is the median of the pairs' ratios, so
#   a machine whose speed drifts still gives a fair figure. The before build
#   runs on one thread (on as many as the after build with SAME_THREADS=1
#   in the environment); the after build with --threads N for each N given
#   (1 when none is given), and its frames must be the before build's byte
#   for byte.
# - The floor, clearing and copying one frame, and the renderer's stages, from
#   each build's flyover_bench, also in turn.
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
after=$(cd "$1" && pwd)
before=$(cd "$2" && pwd)
runs=${3:-7}
shift $(($# >= 3 ? 3 : 2))
threads=("$@")
[ ${#threads[@]} -eq 0 ] && threads=(1)

walk=$(cd "$(dirname "$0")" && pwd)/walk.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mode_names=(boxes flat textured)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Microseconds per presented frame, from the summary line of a replay.
per_frame() {
  "$@" | awk '/ presentations? in / {
    for (i = 1; i <= NF; ++i) { if ($i ~ /^presentations?$/) n = $(i - 1); if ($i == "in") s = $(i + 1) }
    printf "%.2f\n", s / n * 1e6 }'
}

replay() {  # replay BUILD MODE THREADS [OPTIONS...]
  local build=$1 mode=$2 t=$3
  shift 3
  local threading=()
  [ "$t" -gt 1 ] && threading=(--threads "$t")
  "$build/app/flyover-headless" --clock 12:00:00.50 --frames 2000 --input "$walk" "${threading[@]}" "$@" -- "$mode"
}

# The stages as name and CPU microseconds, one a line.
stages() {
  "$1/bench/flyover_bench" --benchmark_filter="$2" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $9 == "" { gsub(/"/, "", $1); t = $4; if ($5 == "ns") t /= 1000; if ($5 == "ms") t *= 1000; print $1, t }'
}

# ---- the floor and the stages ----
stage_filter='BM_StepRipples|BM_ProjectPatch|BM_PaintCells|BM_DrawMapOverlay'
for ((r = 0; r < runs && r < 3; ++r)); do
  stages "$after" "BM_FrameFloor|$stage_filter|BM_GifPicture" >>"$tmp/stages.after"
  stages "$before" "$stage_filter" >>"$tmp/stages.before"
done
floor=$(awk '$1 == "BM_FrameFloor" { print $2 }' "$tmp/stages.after" | median)

echo "Floor (clearing the frame block and copying its pixels): $floor µs"
echo
echo "| stage | before µs | after µs | speed-up |"
echo "|---|---:|---:|---:|"
for name in $(awk '{ print $1 }' "$tmp/stages.after" | awk '!seen[$0]++'); do
  a=$(awk -v n="$name" '$1 == n { print $2 }' "$tmp/stages.after" | median)
  if grep -q "^$name " "$tmp/stages.before"; then
    b=$(awk -v n="$name" '$1 == n { print $2 }' "$tmp/stages.before" | median)
    awk -v n="$name" -v a="$a" -v b="$b" 'BEGIN { printf "| %s | %.2f | %.2f | %.2f× |\n", n, b, a, b / a }'
  else
    awk -v n="$name" -v a="$a" 'BEGIN { printf "| %s | | %.2f | |\n", n, a }'
  fi
done
echo

# ---- the walking replay ----
echo "| mode | threads | before µs/frame | after µs/frame | speed-up | after in floors | same frames |"
echo "|---|---:|---:|---:|---:|---:|---|"
for mode in 0 1 2; do
  replay "$before" "$mode" 1 --raw "$tmp/before.raw" >/dev/null
  for t in "${threads[@]}"; do
    before_threads=$([ "${SAME_THREADS:-0}" = 1 ] && echo "$t" || echo 1)
    replay "$after" "$mode" "$t" --raw "$tmp/after.raw" >/dev/null
    same=yes
    cmp -s "$tmp/before.raw" "$tmp/after.raw" || same=NO
    : >"$tmp/a" && : >"$tmp/b" && : >"$tmp/ratio"
    for ((r = 0; r < runs; ++r)); do
      a=$(per_frame replay "$after" "$mode" "$t")
      b=$(per_frame replay "$before" "$mode" "$before_threads")
      echo "$a" >>"$tmp/a"
      echo "$b" >>"$tmp/b"
      awk -v a="$a" -v b="$b" 'BEGIN { print b / a }' >>"$tmp/ratio"
    done
    a=$(median <"$tmp/a")
    b=$(median <"$tmp/b")
    ratio=$(median <"$tmp/ratio")
    awk -v m="${mode_names[$mode]}" -v t="$t" -v a="$a" -v b="$b" -v r="$ratio" -v f="$floor" -v s="$same" \
      'BEGIN { printf "| %s | %d | %.0f | %.0f | %.2f× | %.0f | %s |\n", m, t, b, a, r, a / f, s }'
  done
done
