#!/usr/bin/env bash
# Builds Flyover and runs the whole test suite twice: in the release build,
# and in a debug build under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the tests that draw on several threads under ThreadSanitizer.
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

# The drawing threads: the worker rounds and the tour drawn on several threads.
thread_sanitizer() {
  echo "== tsan: build"
  flyover_build tsan flyover_tests
  echo "== tsan: test"
  ctest --preset tsan -j "$jobs"
}
thread_sanitizer
