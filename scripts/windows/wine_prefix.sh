#!/usr/bin/env bash
# Makes a 64-bit wine prefix for the Windows tests (once; without the Mono
# and Gecko prompts), places fonts in its Windows fonts folder, then starts
# its wine server and wine's own background programs for the tests to
# share, and prints the prefix's folder. A server of the prefix that an
# earlier step left running is ended first, so the script can be called
# again at any time.
#   scripts/windows/wine_prefix.sh <folder>
# Started by a test instead, those programs would inherit the test's output
# and keep CTest waiting for it long after the test has ended. Stop them
# with: WINEPREFIX=<folder> wineserver -k
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix"

make_prefix() {
  rm -rf "$prefix"
  mkdir -p "$prefix"
  bash "$here/wine.sh" wineboot -i </dev/null >/dev/null 2>&1 || true
  # The registry reaches the disk when the server ends.
  "$wineserver" -w
}
if [ ! -f "$prefix/system.reg" ]; then
  make_prefix
  if [ ! -f "$prefix/system.reg" ]; then
    # A server left running for a removed prefix whose folder number the new
    # folder reuses answers in its place; end it and try once more.
    "$wineserver" -k 2>/dev/null || true
    make_prefix
  fi
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine could not make a prefix in $prefix" >&2
    exit 1
  fi
fi
# Fonts that every Windows has for East Asian, Thai and other scripts, as
# Debian's free fonts of the same scripts under the Windows file names.
fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
place_font() {
  if [ -f "$1" ] && [ ! -f "$fonts/$2" ]; then cp "$1" "$fonts/$2"; fi
}
place_font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc msyh.ttc
# Japanese under its own name, so that the forms chosen for a Japanese window
# come from the Japanese font's file.
place_font /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc YuGothM.ttc
place_font /usr/share/fonts/truetype/tlwg/Loma.ttf LeelawUI.ttf
place_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf segoeui.ttf

# Network shares, for the tests of an APPDATA that a school or company keeps
# on one: \\localhost\C$ holds drive C: (as Windows' administrative share
# does) and \\localhost\Z$ the whole file system, as drive Z: does.
shares="$prefix/dosdevices/unc/localhost"
mkdir -p "$shares"
ln -sfn ../../../drive_c "$shares/c\$"
ln -sfn / "$shares/z\$"

# A server of this prefix still running from an earlier step (an earlier
# call's, or one whose last program has only just ended) would make the new
# one refuse to start: end it, with whatever still runs in the prefix, and
# wait until it has gone.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
  echo "wine could not start a server for the prefix $prefix" >&2
  exit 1
fi
bash "$here/wine.sh" wineboot </dev/null >/dev/null 2>&1 || true
echo "$prefix"
