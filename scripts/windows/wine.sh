#!/usr/bin/env bash
# Runs a Windows program under 64-bit wine in the project's wine prefix.
# CTest uses it as the cross-compiling emulator of the Windows build.
#   WINEPREFIX  the prefix (scripts/windows/wine_prefix.sh makes one);
#               default: build-windows/wine-prefix beside this script's project
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/../../build-windows/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine maps Windows file names to Unix ones through the locale: without a
# UTF-8 one (a minimal container, a service) names outside ASCII fail. It
# also takes the Windows display language from it, so a UTF-8 locale the
# caller chose (LC_ALL=de_DE.UTF-8) stays.
case "${LC_ALL:-}" in
  *.UTF-8 | *.utf8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# No Mono or Gecko: nothing here needs .NET or an HTML engine, and their
# installers would ask.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -x /usr/lib/wine/wine64 ]; then
  exec /usr/lib/wine/wine64 "$@"
fi
exec wine64 "$@"
