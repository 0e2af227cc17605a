#!/usr/bin/env bash
# `cmake --install --strip` of this build into a scratch folder, then the
# installed files checked as a user finds them.
#   tests/checks/install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
bindir=$(sed -n 's/^CMAKE_INSTALL_BINDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
bash "$source_dir/tests/package/installed.sh" "$prefix" "${bindir:-bin}" "$version"
