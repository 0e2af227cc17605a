#!/usr/bin/env bash
# A soak of random play under AddressSanitizer and UndefinedBehaviorSanitizer:
# ITERATIONS runs (default 100) of flyover-headless, each in a random mode
# with a random clock (often just before midnight) and a random script made
# of fire held, hammered and tapped, long walks across the wrap, jumps over
# water, the map toggled every frame and extreme mouse moves. Reports the
# iterations, the frames presented and the peak resident memory of a run.
# A run that fails keeps its script and its messages in build/soak/.
#
#   tools/soak.sh [ITERATIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages
iterations=${1:-100}
flyover_build sanitize flyover-headless
program=build/sanitize/app/flyover-headless
work=build/soak
mkdir -p "$work"

# Sanitizer findings get statuses of their own, apart from the program's 1.
export ASAN_OPTIONS=detect_leaks=1:exitcode=98
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=97

# One random script: SEED FRAMES -> lines on standard output.
random_script() {
  awk -v seed="$1" -v frames="$2" '
    function pick(n) { return int(rand() * n) }
    function key(k, name, down) { print k, "key", name, (down ? "down" : "up") }
    BEGIN {
      srand(seed)
      # Every script mixes a few ways of playing, each over a stretch of iterations.
      for (part = 0; part < 2 + pick(4); part++) {
        from = pick(frames); to = from + 1 + pick(frames - from)
        way = pick(7)
        if (way == 0) { key(from, "ctrl", 1); key(to, "ctrl", 0) }                        # fire held
        if (way == 1) for (k = from; k <= to; k++) { key(k, "ctrl", 1); key(k, "ctrl", 0) } # fire hammered
        if (way == 2) for (k = from; k <= to; k += 1 + pick(20)) { key(k, "ctrl", 1); key(k + 1, "ctrl", 0) } # tapped
        if (way == 3) { key(from, "up", 1); key(to, "up", 0)                               # a long walk, turning
                        for (k = from; k <= to; k += 1 + pick(10)) print k, "mouse move", pick(41) - 20, pick(21) - 10 }
        if (way == 4) { key(from, "down", 1); key(to, "down", 0)                           # jumps on the way
                        for (k = from; k <= to; k += 2 + pick(6)) { key(k, "space", 1); key(k + 1, "space", 0) } }
        if (way == 5) for (k = from; k <= to; k++) key(k, "m", k % 2 == 0)                   # the map every frame
        if (way == 6) for (k = from; k <= to; k += 1 + pick(5))                              # the mouse at its extremes
                        print k, "mouse move", (pick(2) ? "2147483647" : "-2147483648"), (pick(2) ? "2147483647" : "-2147483648")
        if (pick(3) == 0) print from, "mouse right", (pick(2) ? "down" : "up")
        if (pick(4) == 0) print pick(frames), "key", pick(128), (pick(2) ? "down" : "up")
      }
    }'
}

total_frames=0
peak_kb=0
failures=0
for ((i = 1; i <= iterations; i++)); do
  seed=$((RANDOM * 32768 + RANDOM))
  frames=$((20 + RANDOM % 400))
  mode=$((RANDOM % 3))
  if ((RANDOM % 2)); then
    clock=$(printf '23:59:%02d.%02d' $((50 + RANDOM % 10)) $((RANDOM % 100)))  # midnight comes during the run
  else
    clock=$(printf '%02d:%02d:%02d.%02d' $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) $((RANDOM % 100)))
  fi
  step=$((1 + RANDOM % 12))
  script=$work/script-$i.txt
  random_script "$seed" "$frames" >"$script"

  "$program" --clock "$clock" --frame-cs "$step" --frames "$frames" --input "$script" --raw /dev/null \
    --screen "$work/screen" --heightmap "$work/map" -- "$mode" >"$work/out-$i.txt" 2>"$work/err-$i.txt" &
  pid=$!
  # The high-water mark of the run's memory, read while it runs.
  run_peak=0
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && ((hwm > run_peak)) && run_peak=$hwm
    sleep 0.05
  done
  status=0
  wait "$pid" || status=$?
  ((run_peak > peak_kb)) && peak_kb=$run_peak

  presented=$(sed -n 's/^clock .*, \([0-9]*\) presentations\{0,1\} in .*/\1/p' "$work/out-$i.txt")
  if [ "$status" -eq 0 ] && [ -n "$presented" ]; then
    total_frames=$((total_frames + presented))
    echo "iteration $i: $presented frames (--clock $clock --frame-cs $step -- $mode)"
    rm -f "$script" "$work/out-$i.txt" "$work/err-$i.txt"
  elif [ "$status" -eq 1 ] && grep -qxE 'Illegal function call|Overflow' "$work/err-$i.txt"; then
    rm -f "$script" "$work/out-$i.txt" "$work/err-$i.txt"   # the program's own ending
  else
    failures=$((failures + 1))
    echo "iteration $i: status $status (--clock $clock --frame-cs $step --frames $frames -- $mode), kept $script"
  fi
done
rm -f "$work/screen" "$work/map"
echo "iterations $iterations, frames $total_frames, peak RSS $((peak_kb / 1024)) MiB, failures $failures"
[ "$failures" -eq 0 ]
