#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on its
# seed corpus. New inputs the fuzzer finds go to build/fuzz/corpus/TARGET,
# a crash to build/fuzz/TARGET-crash-*; the checked-in seeds stay as they are.
#
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages
seconds=${1:-60}
flyover_build fuzz fuzzers
status=0
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  found=build/fuzz/corpus/$target
  mkdir -p "$found"
  echo "== $target: $seconds s"
  log=build/fuzz/$target.log
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$target-" "$found" "$seeds" >"$log" 2>&1; then
    grep -E '^(SUMMARY|broken:|==[0-9]+== ERROR)' "$log" || tail -n 20 "$log"
    echo "$target: FOUND A FAULT (the input: build/fuzz/$target-*, the whole story: $log)"
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
done
exit $status
