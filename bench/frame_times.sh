#!/usr/bin/env bash
# Frame by frame, one thread against more, from --frame-times:
#
#   bench/frame_times.sh BUILD [RUNS [THREADS [MODE...]]]
#   bench/frame_times.sh build/release 5 8 1 2
#
# The walking replay (walk.txt, 2,000 iterations) in each mode given (all
# three when none is), RUNS times with one thread and RUNS times with
# THREADS (default 8), in turn, the first of each pair alternating. Each run's
# frames are read from its CSV; printed per mode and thread count: the median
# over the runs of each run's median, 99th percentile and slowest frame, and
# of its frames slower than 500 µs and 1 ms, then the 99th percentile of the
# many threads over the one thread's, pair by pair (their median).
set -euo pipefail

source "$(dirname "$0")/walk_runs.bash"
walk_runs 8 "$@"
many=$threads
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run's figures from its CSV: median p99 max over500 over1000 (µs).
figures() {
  awk -F, 'NR > 1 { print $3 }' "$1" | sort -g | awk '
    { v[NR] = $1; if ($1 > 500) slow++; if ($1 > 1000) slower++ }
    END { printf "%.1f %.1f %.1f %d %d\n", v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.5)], v[NR], slow, slower }'
}

run() {  # run MODE THREADS CSV
  "$build/app/flyover-headless" --clock 12:00:00.50 --frames 2000 --input "$walk" --threads "$2" \
    --frame-times "$3" -- "$1" >/dev/null
}

echo "| mode | threads | median µs | p99 µs | slowest µs | over 500 µs | over 1 ms | p99 / one thread's |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for mode in "${modes[@]}"; do
  : >"$tmp/one" && : >"$tmp/many" && : >"$tmp/ratio"
  for ((r = 0; r < runs; ++r)); do
    if ((r % 2 == 0)); then
      run "$mode" 1 "$tmp/1.csv" && run "$mode" "$many" "$tmp/n.csv"
    else
      run "$mode" "$many" "$tmp/n.csv" && run "$mode" 1 "$tmp/1.csv"
    fi
    one=$(figures "$tmp/1.csv") && n=$(figures "$tmp/n.csv")
    echo "$one" >>"$tmp/one" && echo "$n" >>"$tmp/many"
    awk -v a="$one" -v b="$n" 'BEGIN { split(a, x, " "); split(b, y, " "); print y[2] / x[2] }' >>"$tmp/ratio"
  done
  ratio=$(median <"$tmp/ratio")
  for t in one many; do
    threads=$([ $t = one ] && echo 1 || echo "$many")
    row="| ${mode_names[$mode]} | $threads"
    for ((c = 1; c <= 5; ++c)); do row="$row | $(awk -v c=$c '{ print $c }' "$tmp/$t" | median)"; done
    [ $t = many ] && row="$row | $(printf '%.2f' "$ratio") |" || row="$row | |"
    echo "$row"
  done
done
