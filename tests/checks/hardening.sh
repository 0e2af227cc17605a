#!/usr/bin/env bash
# The programs of a hardened build carry what Debian's hardening gives:
# position independence, RELRO with immediate binding (-z relro -z now), the
# stack protector and the fortified functions (_FORTIFY_SOURCE). Only in
# builds made with FLYOVER_HARDEN.
#   tests/checks/hardening.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in flyover flyover-headless; do
  exe=$2/app/$program
  dynamic=$(readelf -d "$exe")
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program is not position-independent"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
  symbols=$(readelf --dyn-syms -W "$exe")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "$program calls no fortified function"
done
[ "$failures" -eq 0 ] || exit 1
echo "flyover and flyover-headless: PIE, RELRO, BIND_NOW, stack protector, fortified functions"
