#!/usr/bin/env bash
# The golden files' regeneration script, dry run with this build's
# flyover-headless: it must find every golden file as the program makes it,
# so the script's runs stay the ones the golden files came from.
#   tests/checks/regenerate.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
report=$(bash "$1/tools/regenerate-golden.sh" --dry-run "$2/app/flyover-headless")
echo "$report"
[ "$(tail -1 <<<"$report")" = "every golden file is as flyover-headless makes it" ]
[ "$(grep -c '^unchanged  ' <<<"$report")" -eq 17 ]
