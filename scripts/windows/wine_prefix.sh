#!/usr/bin/env bash
# Makes a 64-bit wine prefix for the Windows tests (once; without the Mono
# and Gecko prompts), then starts its wine server and wine's own background
# programs for the tests to share, and prints the prefix's folder.
#   scripts/windows/wine_prefix.sh <folder>
# Started by a test instead, those programs would inherit the test's output
# and keep CTest waiting for it long after the test has ended. Stop them
# with: WINEPREFIX=<folder> wineserver -k
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix"

if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  bash "$here/wine.sh" wineboot -i </dev/null >/dev/null 2>&1 || true
  # The registry reaches the disk when the server ends.
  "$wineserver" -w
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine could not make a prefix in $prefix" >&2
    exit 1
  fi
fi
"$wineserver" -p </dev/null >/dev/null 2>&1
bash "$here/wine.sh" wineboot </dev/null >/dev/null 2>&1 || true
echo "$prefix"
