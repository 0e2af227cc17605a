#!/usr/bin/env bash
# Builds Flyover and runs the whole test suite twice: in the release build,
# and in a debug build under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the browser build and its test in Chromium.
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

# The browser build, and the page in Chromium against the release build's
# flyover-headless. The test's driver comes pinned from its lockfile; it
# downloads no browser.
web_test() {
  flyover_install_web_packages
  echo "== web: build"
  flyover_build web
  echo "== web: test"
  (cd tests/e2e && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  node --test tests/e2e/browser.test.mjs
}
web_test
