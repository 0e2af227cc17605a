#!/usr/bin/env bash
# Checks the Debian packages tools/deb.sh made: lintian (pedantic, infos
# too) finds nothing on the source or the binary package but what
# debian/*lintian-overrides justifies; the control fields and dependencies
# (from dpkg-shlibdeps, all present on this machine); then the package is
# installed with dpkg into a scratch root (never into this machine), its
# files checked there and the installed programs run.
#   tests/package/deb.sh DIR     (DIR holds the .changes, .dsc and .deb: build/deb)
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg --print-architecture)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

changes=$(find "$dir" -maxdepth 1 -name "flyover_*_$arch.changes" | head -1)
deb=$(find "$dir" -maxdepth 1 -name "flyover_*_$arch.deb" | head -1)
[ -n "$changes" ] && [ -n "$deb" ] || { echo "FAIL: no flyover_*_$arch.changes and .deb in $dir"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
[ "$(basename "$deb")" = "flyover_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$ ]] || fail "the version $version is not UPSTREAM-REVISION"
grep -q "flyover_$version.dsc" "$changes" || fail "$changes lists no source package"
[ "$(dpkg-deb -f "$deb" Package)" = flyover ] || fail "the package is not called flyover"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package is not in the games section"

echo "== lintian"
# (As root lintian says it would rather not be; that line is no tag.)
tags=$(lintian --pedantic --display-info --fail-on none "$changes" 2>&1 | grep -vE '^N: |^running with root privileges' || true)
[ -z "$tags" ] || fail "lintian tags the packages:"$'\n'"$tags"

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the programs are linked with (GIFs are written by the program's
# own coder; giflib only reads them back in the tests).
for needed in libc6 libsdl2-2.0-0 libpng16-16; do
  grep -Eq "(^|, )$needed \(>= " <<<"$depends" || fail "Depends lacks a versioned $needed: $depends"
done
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  name=$(awk '{print $1}' <<<"$clause")
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
    fail "$name, which the package depends on, is not installed here"
done

echo "== installed into a scratch root"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# The libraries are this machine's (checked above), not the scratch root's.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null 2>&1 || fail "dpkg cannot install the package"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' flyover)" = "install ok installed" ] ||
  fail "dpkg does not list flyover as installed in the scratch root"
listed=$(dpkg-query --admindir="$root/var/lib/dpkg" -L flyover)
grep -qx /usr/games/flyover <<<"$listed" || fail "the package does not install /usr/games/flyover"
bash "$here/installed.sh" "$root/usr" games "$upstream" || fail "the installed files are not as they should be"
docs=$root/usr/share/doc/flyover
for doc in README.md.gz copyright changelog.gz changelog.Debian.gz; do
  [ -s "$docs/$doc" ] || fail "no /usr/share/doc/flyover/$doc"
done
grep -qx /usr/share/metainfo/org.example.flyover.metainfo.xml <<<"$listed" || fail "the package has no metainfo"
dpkg --root="$root" --force-not-root --log=/dev/null -r flyover >/dev/null 2>&1 || fail "dpkg cannot remove the package"
[ -e "$root/usr/games/flyover" ] && fail "removing the package left /usr/games/flyover"

[ "$failures" -eq 0 ] || { echo "$failures failures in $deb"; exit 1; }
echo "$changes and $deb are sound"
