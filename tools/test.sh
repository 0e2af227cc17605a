#!/usr/bin/env bash
# Builds Flyover and runs its test suite: one build after another, each ending
# with one line, then a total. Every build, as CI runs it:
#   tools/test.sh
# Only some of them, by name (see BUILDS below):
#   tools/test.sh release
# FLYOVER_JOBS=N limits the compile and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh

# The builds in the order they run: a name, then the command that builds and
# checks it. A CMake preset with tests is `flyover_check_preset PRESET`.
BUILDS=(
  "release   flyover_check_preset release"
  "sanitize  flyover_check_preset sanitize"
  "portable  flyover_check_preset portable"
  "deb       flyover_check_package"
  "web       flyover_check_web"
  "fuzz      flyover_check_preset fuzz"
  "tsan      flyover_check_preset tsan"
)

flyover_check_preset() {  # builds a preset and runs its ctest
  local preset=$1
  flyover_build "$preset"
  ctest --preset "$preset" -j "$FLYOVER_JOBS"
}

flyover_check_package() {  # builds the Debian package and checks it installed into a scratch root
  flyover_build release
  rm -rf build/release/packages
  cpack --preset deb
  bash tests/package/deb.sh build/release/packages/flyover_*.deb
}

flyover_check_web() {  # the browser build, and the page in Chromium against the release build's flyover-headless
  flyover_install_web_packages
  flyover_build release flyover-headless
  flyover_build web
  # The test's driver comes pinned from its lockfile; it downloads no browser.
  (cd tests/e2e && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  node --test tests/e2e/browser.test.mjs
}

names=()
for entry in "${BUILDS[@]}"; do names+=("${entry%% *}"); done
chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${names[@]}")
for name in "${chosen[@]}"; do
  if [[ " ${names[*]} " != *" $name "* ]]; then
    echo "tools/test.sh: no build named \"$name\"; the builds are: ${names[*]}" >&2
    exit 2
  fi
done

flyover_install_packages
export FLYOVER_JOBS=${FLYOVER_JOBS:-$(nproc)}

summary=()
passed=0
failed=0
for entry in "${BUILDS[@]}"; do
  name=${entry%% *}
  [[ " ${chosen[*]} " == *" $name "* ]] || continue
  read -ra command <<<"${entry#* }"
  echo "== $name: ${command[*]}"
  log=$(mktemp)
  start=$SECONDS
  set +e
  (set -e; "${command[@]}") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  took="$((SECONDS - start)) s"
  tests=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  rm -f "$log"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    summary+=("$(printf '%-10s passed  %s%s' "$name" "$took" "${tests:+, $tests}")")
  else
    failed=$((failed + 1))
    summary+=("$(printf '%-10s FAILED  %s%s (status %d)' "$name" "$took" "${tests:+, $tests}" "$status")")
  fi
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
