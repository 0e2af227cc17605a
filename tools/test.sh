#!/usr/bin/env bash
# Builds Flyover and runs its test suite: one build after another, each told
# in one line when it ends, then a summary and a total. Every build, as CI
# runs it:
#   tools/test.sh
# Only some of them, by name (see BUILDS below):
#   tools/test.sh release
# The whole output of each build goes to build/logs/NAME.log (apt's to
# build/logs/apt.log); a build that fails shows its failing tests and its
# first error lines under its summary line. FLYOVER_VERBOSE=1 shows the logs
# as they are written; FLYOVER_JOBS=N limits the compile and test jobs
# (default: every core).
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

flyover_check_package() {  # the Debian source and binary packages, lintian, installed into a scratch root
  bash tools/deb.sh
  bash tests/package/deb.sh build/deb
}

flyover_check_web() {  # the browser build: its tests under node, then the page in Chromium against the release build's flyover-headless
  flyover_install_web_packages
  flyover_build release flyover-headless
  flyover_build web
  ctest --preset web -j "$FLYOVER_JOBS"
  # The test's driver comes pinned from its lockfile, from npm's cache once
  # it is there (a second run needs no registry); it downloads no browser.
  (cd tests/e2e && {
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --offline --no-audit --no-fund --loglevel=error ||
      PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  })
  node --test tests/e2e/browser.test.mjs
}

# What went wrong, from a build's log: the failing tests ctest lists, then
# the first lines that report an error.
flyover_failure_lines() {
  local log=$1
  awk '/The following tests FAILED:/ { on = 1; next } on && /^[ \t]+[0-9]+ - / { print "    failed:" substr($0, index($0, "-") + 1); next } on { on = 0 }' "$log" | head -n 20
  grep -E 'error:|: Failure$|^FAIL|FAILED:|^not ok|^E: |^W: |ERROR|CMake Error|No such file|command not found|Assertion' "$log" |
    grep -vE '\*\*\*Failed|tests FAILED|^[0-9]+/[0-9]+ Test' | head -n 10 | cut -c1-240 | sed 's/^/    /'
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

logs=build/logs
mkdir -p "$logs"
: >"$logs/apt.log"
if [ -z "$(flyover_missing_packages "${FLYOVER_RUN_PACKAGES[@]}" "${FLYOVER_TEST_PACKAGES[@]}")" ]; then
  echo "Debian packages: every one the tests need is installed"
fi
FLYOVER_LOG=$logs/apt.log flyover_install_packages
export FLYOVER_LOG=$PWD/$logs/apt.log
export FLYOVER_JOBS=${FLYOVER_JOBS:-$(nproc)}

summary=()
passed=0
failed=0
for entry in "${BUILDS[@]}"; do
  name=${entry%% *}
  [[ " ${chosen[*]} " == *" $name "* ]] || continue
  read -ra command <<<"${entry#* }"
  log=$logs/$name.log
  [ "${FLYOVER_VERBOSE:-0}" = 1 ] || printf '%-10s ' "$name"  # the rest of the line when it ends
  start=$SECONDS
  set +e
  if [ "${FLYOVER_VERBOSE:-0}" = 1 ]; then
    (set -e; "${command[@]}") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    (set -e; "${command[@]}") >"$log" 2>&1 </dev/null
    status=$?
  fi
  set -e
  took="$((SECONDS - start)) s"
  tests=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+|^# (pass|fail) [0-9]+' "$log" | sed 's/^# //' | paste -sd';' - | sed 's/;/, /g' || true)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    line=$(printf '%-10s passed  %s%s' "$name" "$took" "${tests:+, $tests}")
  else
    failed=$((failed + 1))
    line=$(printf '%-10s FAILED  %s%s (status %d; the whole log: %s)' "$name" "$took" "${tests:+, $tests}" "$status" "$log")
    details=$(flyover_failure_lines "$log")
    [ -n "$details" ] && line+=$'\n'"$details"
  fi
  if [ "${FLYOVER_VERBOSE:-0}" = 1 ]; then
    echo "$line" | head -n 1
  else
    echo "$line" | head -n 1 | cut -c12-
  fi
  summary+=("$line")
done

echo
echo "== summary (logs in $logs/)"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
