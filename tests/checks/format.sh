#!/usr/bin/env bash
# Fails when a C++ file of the repository is not as clang-format leaves it,
# and names the files: `clang-format -i FILE` mends them.
#   tests/checks/format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | sort)
fi
existing=()
for f in "${files[@]}"; do [ -e "$f" ] && existing+=("$f"); done  # deleted but not yet committed
[ "${#existing[@]}" -gt 0 ] || { echo "no C++ files found in $1"; exit 1; }
if ! report=$(clang-format --dry-run --Werror "${existing[@]}" 2>&1); then
  echo "not formatted (run clang-format -i on them):"
  grep -o '^[^:]*:[0-9]*' <<<"$report" | sed 's/^/  /' | sort -u -t: -k1,1
  exit 1
fi
echo "${#existing[@]} C++ files formatted"
