#!/usr/bin/env bash
# The walk as a timedemo, in each mode, from flyover-headless --timedemo:
#
#   bench/timedemo.sh BUILD [RUNS [THREADS [MODE...]]]
#   bench/timedemo.sh build/release 5 1 2
#
# The walking replay (walk.txt, 2,000 iterations) RUNS times (default 5) on
# THREADS drawing threads (default 1) in each mode given (all three when
# none is); printed per mode: the median over the runs of each figure of the
# timedemo's line (average, minimum and maximum frames per second, the 1 %
# and 0.1 % lows).
set -euo pipefail

source "$(dirname "$0")/walk_runs.bash"
walk_runs 1 "$@"

echo "| mode | threads | average | minimum | maximum | 1 % low | 0.1 % low |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for mode in "${modes[@]}"; do
  figures=$(for ((r = 0; r < runs; ++r)); do
    "$build/app/flyover-headless" --clock 12:00:00.50 --frames 2000 --input "$walk" --threads "$threads" \
      --timedemo -- "$mode" | sed -n 's/^timedemo: .*average \([0-9.]*\) frames\/s, minimum \([0-9.]*\), maximum \([0-9.]*\), 1 % low \([0-9.]*\), 0.1 % low \([0-9.]*\)$/\1 \2 \3 \4 \5/p'
  done)
  row="| ${mode_names[$mode]} | $threads"
  for ((c = 1; c <= 5; ++c)); do row="$row | $(awk -v c=$c '{ print $c }' <<<"$figures" | median)"; done
  echo "$row |"
done
