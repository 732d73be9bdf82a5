#!/usr/bin/env bash
# Makes a fresh 64-bit wine prefix for the Windows tests, without the Mono
# and Gecko prompts, and starts its wine server for the tests to share.
#   scripts/windows/wine_prefix.sh <folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  WINEPREFIX="$prefix" bash "$here/wine.sh" wineboot -i >/dev/null 2>&1 || true
  # The registry reaches the disk when the server ends.
  WINEPREFIX="$prefix" "$wineserver" -w
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine could not make a prefix in $prefix" >&2
    exit 1
  fi
fi
# One server for the whole test run; it ends 60 s after the last program.
WINEPREFIX="$prefix" "$wineserver" -p 60
echo "$prefix"
