#!/usr/bin/env bash
# Makes the Debian source and binary packages of this work tree, as Debian
# builds them (dpkg-buildpackage, debian/), in build/deb/:
#   flyover_0.2.0.orig.tar.xz, flyover_0.2.0-1.dsc, flyover_0.2.0-1.debian.tar.xz,
#   flyover_0.2.0-1_amd64.deb, flyover_0.2.0-1_amd64.changes
# The tree is copied first (tracked files and new ones that git does not
# ignore, changes included), so the packages are built from a clean tree.
# In a clean clone, `dpkg-buildpackage -us -uc -b` builds the same .deb
# into the folder above it.
#
#   tools/deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
flyover_install_packages "${FLYOVER_RUN_PACKAGES[@]}" "${FLYOVER_TEST_PACKAGES[@]}"
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
out=build/deb
tree=$out/flyover-$upstream
rm -rf "$out"
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"  # deleted but not yet committed
  done | tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi
# The upstream tarball is the tree without debian/.
tar -C "$out" --exclude="flyover-$upstream/debian" --sort=name --owner=0 --group=0 --numeric-owner \
  -cJf "$out/flyover_$upstream.orig.tar.xz" "flyover-$upstream"
jobs=${FLYOVER_JOBS:-$(nproc)}
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc)
ls "$out"/*.deb "$out"/*.changes
