#!/usr/bin/env bash
# Debian's copyright file carries the license text of LICENSE, word for word
# (each line indented by one blank there, an empty line written " .").
#   tests/checks/copyright.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
# The stand-alone "License: Expat" paragraph: its indented lines, as plain text.
in_copyright=$(awk '/^License: Expat$/ { last = NR } { line[NR] = $0 } END {
    for (i = last + 1; i <= NR && line[i] ~ /^ /; i++) { t = substr(line[i], 2); print (t == "." ? "" : t) } }' \
  "$source_dir/debian/copyright")
in_license=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")
if [ "$in_copyright" != "$in_license" ]; then
  echo "FAIL: debian/copyright's Expat text is not LICENSE's:"
  diff <(echo "$in_license") <(echo "$in_copyright") || true
  exit 1
fi
grep -q "^Copyright: .*$(sed -n 's/^Copyright (c) \([0-9]*\) .*/\1/p' "$source_dir/LICENSE")" "$source_dir/debian/copyright" ||
  { echo "FAIL: debian/copyright does not name LICENSE's year"; exit 1; }
echo "debian/copyright carries LICENSE's text"
