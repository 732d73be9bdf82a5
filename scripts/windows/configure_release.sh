#!/usr/bin/env bash
# Configures a build folder of the Windows program for release (mingw-w64,
# the Windows libraries, no tests) from an empty CMake cache, so that only
# the settings on this command line count: an address given to an earlier
# build (a staging server's, say) never stays in a later one. The compiled
# objects stay and are reused. scripts/build_windows.sh and
# scripts/release.sh build from it.
#   scripts/windows/configure_release.sh <build folder> [-DSETTING=VALUE…]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
shift
deps=$(bash scripts/windows/dependencies.sh | tail -n1)
rm -f "$build/CMakeCache.txt"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_TESTS=OFF --no-warn-unused-cli "$@" >/dev/null
