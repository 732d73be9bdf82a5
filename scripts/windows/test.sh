#!/usr/bin/env bash
# Cross-builds the Windows program and its tests into build-windows and runs
# the tests under wine, then checks the scripts that prepare a wine prefix
# and a release build folder. scripts/test.sh calls it; the end-to-end tests
# of the Linux build then drive build-windows' demo program under wine too.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The same results whatever the caller's locale and time zone (wine maps
# file names through the locale).
export LC_ALL=C.UTF-8 TZ=UTC

jobs=$(nproc)
deps=$(bash scripts/windows/dependencies.sh | tail -n1)
build=build-windows

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DVARNEL_WERROR=ON -DDEMO_SERVER_PORT="${VARNEL_DEMO_SERVER_PORT:-18481}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine.sh" >/dev/null
cmake --build "$build" -j"$jobs"

export WINEPREFIX
WINEPREFIX=$(bash scripts/windows/wine_prefix.sh "$build/wine-prefix")
status=0
# Wine itself now and then fails to start a program under load; a test that
# fails is run once more before it counts.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2 || status=$?
# The scripts that prepare a wine prefix (here the one the tests have just
# used) and a release build folder.
bash tests/scripts/wine_prefix_check.sh "$WINEPREFIX" || status=1
bash tests/scripts/configure_release_check.sh || status=1
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k || true
exit $status
