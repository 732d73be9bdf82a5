#!/usr/bin/env bash
# scripts/windows/wine_prefix.sh makes a prefix ready again while that
# prefix's wine server still runs from an earlier step: right after an
# earlier call (whose server stays), and right after a program whose server
# lingers once it has ended, as the release check calls it after the
# end-to-end tests. The prefix then runs programs. Given a prefix that
# wine_prefix.sh has made, which it leaves with a server running.
#   tests/scripts/wine_prefix_check.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8 TZ=UTC

export WINEPREFIX
WINEPREFIX=$(realpath "$1")
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
prepare() {
  local answer status=0
  answer=$(bash scripts/windows/wine_prefix.sh "$WINEPREFIX" 2>"$log") || status=$?
  if ((status)); then
    cat "$log"
    fail "after $1: wine_prefix.sh failed with status $status"
  elif [ "$answer" != "$WINEPREFIX" ]; then
    fail "after $1: wine_prefix.sh printed \"$answer\", not the prefix"
  fi
}

prepare "the step before"
prepare "an earlier call"

"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
bash scripts/windows/wine.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || fail "a program did not run in the prefix"
prepare "a program that started its own server"

bash scripts/windows/wine.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || fail "a program did not run after the last call"

if ((failed)); then echo "wine prefix check: FAILED"; exit 1; fi
echo "wine prefix check: passed"
