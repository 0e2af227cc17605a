#!/usr/bin/env bash
# Holds each program's manual page to its --help: every option and every
# environment variable named in one is in the other, and the page has the
# sections a user looks for (EXIT STATUS with every status --help names;
# ENVIRONMENT and FILES where the program reads them).
#   tests/checks/manpages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The options --help lists: the first word of its indented lines.
help_options() { grep -oE '^ +--[a-z][a-z-]*' <<<"$1" | tr -d ' ' | sort -u; }
# Variables it names: capitals joined by underscores.
help_variables() { grep -oE '\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' <<<"$1" | sort -u; }
# The lines of one section of an mdoc page.
section() { awk -v name="$2" '/^\.Sh / { on = (substr($0, 5) == name); next } on' <<<"$1"; }
# The options the page's OPTIONS list gives, and the variables of ENVIRONMENT.
page_options() { section "$1" OPTIONS | sed -n 's/^\.It Fl \\-\([a-z\\-]*\).*/--\1/p' | sed 's/\\-/-/g' | sort -u; }
page_variables() { section "$1" ENVIRONMENT | sed -n 's/^\.It Ev \([A-Z0-9_]*\).*/\1/p' | sort -u; }

both_ways() {  # both_ways PAGE WHAT HELP_LIST PAGE_LIST
  local only_help only_page
  only_help=$(comm -23 <(echo "$3") <(echo "$4") | xargs)
  only_page=$(comm -13 <(echo "$3") <(echo "$4") | xargs)
  [ -z "$only_help" ] || fail "$1: --help names $2 the manual page lacks: $only_help"
  [ -z "$only_page" ] || fail "$1: the manual page names $2 --help lacks: $only_page"
}

for program in flyover flyover-headless; do
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$build_dir/app/$program" --help)
  page=$(cat "$source_dir/packaging/$program.6.in")
  both_ways "$program" options "$(help_options "$help")" "$(page_options "$page")"
  both_ways "$program" "environment variables" "$(help_variables "$help")" "$(page_variables "$page")"

  exit_status=$(section "$page" "EXIT STATUS")
  [ -n "$exit_status" ] || fail "$program.6 has no EXIT STATUS"
  # Every status --help tells of ("exit status 0, 1 when ..., 128+N when ...").
  told=$(tr '\n' ' ' <<<"$help" | grep -oiE 'exit status [^.]*' | grep -oE '\b[0-9]+(\+N)?\b' | sort -u || true)
  for status in $told; do
    grep -qE "(^|[^0-9])${status/+/\\+}([^0-9]|$)" <<<"$exit_status" || fail "$program.6: EXIT STATUS lacks $status"
  done
  if [ -n "$(help_variables "$help")" ]; then
    [ -n "$(section "$page" ENVIRONMENT)" ] || fail "$program.6 has no ENVIRONMENT"
  fi
  if grep -q '\.conf\b' <<<"$help"; then
    files=$(section "$page" FILES)
    grep -q 'flyover\.conf' <<<"$files" || fail "$program.6: FILES does not name the settings file"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures differences between --help and the manual pages"; exit 1; }
echo "the manual pages name every option and variable of --help, and no other"
