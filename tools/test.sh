#!/usr/bin/env bash
# Builds Flyover and runs the whole test suite: in the release build, in a
# debug build under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets a few seconds each on their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages
jobs=$(nproc)
for preset in release sanitize; do
  echo "== $preset: build"
  flyover_build "$preset"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done

# The fuzz targets (clang, libFuzzer), each run briefly so that none of them rots.
flyover_fuzz_briefly() {
  echo "== fuzz: build"
  flyover_build fuzz
  echo "== fuzz: test"
  ctest --preset fuzz -j "$jobs"
}
flyover_fuzz_briefly
