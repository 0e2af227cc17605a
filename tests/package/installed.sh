#!/usr/bin/env bash
# Checks an installed Flyover: the programs (stripped, --version, a short
# replay that gives the golden frames), the manual pages (rendered without a
# warning, with the version), the desktop entry and its actions, the AppStream
# metainfo, the icons and the documents.
#   tests/package/installed.sh PREFIX BINDIR VERSION
# PREFIX is the installed usr/ (or --prefix) folder, BINDIR its folder of programs.
set -euo pipefail
prefix=$1
bindir=$2
version=$3
data=$(cd "$(dirname "$0")/../data" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in flyover flyover-headless; do
  exe=$prefix/$bindir/$program
  [ -x "$exe" ] || { fail "no program $exe"; continue; }
  file -b "$exe" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$exe")"
done

window=$prefix/$bindir/flyover
if [ -x "$window" ]; then
  # Answered before any window is opened: no display is needed.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$window" --version) || fail "flyover --version failed"
  [ "$out" = "flyover $version" ] || fail "flyover --version printed \"$out\""
fi

headless=$prefix/$bindir/flyover-headless
if [ -x "$headless" ]; then
  out=$("$headless" --version) || fail "flyover-headless --version failed"
  [ "$out" = "flyover-headless $version" ] || fail "flyover-headless --version printed \"$out\""
  work=$(mktemp -d)
  if "$headless" --clock 12:00:00.50 --frames 2 --raw "$work/raw" -- 2 >"$work/out"; then
    cmp -s "$work/raw" "$data/still-12.00.00.50-mode2.raw" || fail "the installed replay's frames differ from the golden ones"
    head -1 "$work/out" | cmp -s - "$data/still-12.00.00.50-mode2.stdout" || fail "the installed replay printed $(head -1 "$work/out")"
  else
    fail "the installed flyover-headless could not replay"
  fi
  rm -rf "$work"
fi

for page in flyover flyover-headless; do
  man_page=
  for candidate in "$prefix/share/man/man6/$page.6" "$prefix/share/man/man6/$page.6.gz"; do
    [ -f "$candidate" ] && man_page=$candidate
  done
  [ -n "$man_page" ] || { fail "no manual page $page.6 in $prefix/share/man/man6"; continue; }
  warnings=$(zcat -f "$man_page" | groff -ww -z -mandoc 2>&1) || fail "groff cannot render $page.6"
  [ -z "$warnings" ] || fail "groff warns about $page.6: $warnings"
  rendered=$(MANWIDTH=80 man --warnings -l "$man_page" 2>"$prefix/.man-warnings") || fail "man cannot show $page.6"
  [ -s "$prefix/.man-warnings" ] && fail "man warns about $page.6: $(cat "$prefix/.man-warnings")"
  rm -f "$prefix/.man-warnings"
  grep -q "Flyover $version" <<<"$rendered" || fail "$page.6 does not name version $version"
done

desktop=$prefix/share/applications/flyover.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects flyover.desktop"
  grep -qx 'Categories=.*Game;.*' "$desktop" || fail "flyover.desktop is not in the Game category"
  grep -qx 'Exec=flyover' "$desktop" || fail "flyover.desktop does not start plain flyover"
  for mode in 0 1 2; do
    grep -qx "Exec=flyover $mode" "$desktop" || fail "flyover.desktop has no action for mode $mode"
  done
else
  fail "no $desktop"
fi

metainfo=$prefix/share/metainfo/org.example.flyover.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$prefix/.appstream" 2>&1 ||
    fail "appstreamcli rejects the metainfo: $(cat "$prefix/.appstream")"
  rm -f "$prefix/.appstream"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
  grep -q '<launchable type="desktop-id">flyover.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not name the desktop entry"
else
  fail "no $metainfo"
fi

for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/flyover.png
  [ -f "$icon" ] || { fail "no icon $icon"; continue; }
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size x $size PNG: $(file -b "$icon")"
done

# The player's README, Debian's copyright file (the one license text) and
# the changelog; gzipped or not, as the packager left them.
docs=$prefix/share/doc/flyover
for doc in README.md copyright changelog; do
  [ -s "$docs/$doc" ] || [ -s "$docs/$doc.gz" ] || fail "no share/doc/flyover/$doc"
done
[ -e "$docs/LICENSE" ] && fail "share/doc/flyover has a LICENSE beside the copyright file"
readme=$(zcat -f "$docs"/README.md* 2>/dev/null || true)
links=$(grep -oE '\]\([^)]*\)' <<<"$readme" | grep -vE '^\]\(https?://' || true)
[ -z "$links" ] || fail "the installed README links to files it does not ship: $links"
grep -q 'flyover.conf' <<<"$readme" || fail "the installed README does not tell of the settings file"

[ "$failures" -eq 0 ] || { echo "$failures failures in the installed files under $prefix"; exit 1; }
echo "installed files under $prefix are complete"
