#!/usr/bin/env bash
# Builds the Windows x64 installer on this Debian machine with mingw-w64:
# one statically linked varnel-client-installer.exe that needs nothing but
# Windows' own DLLs, and the demo build beside it. Extra arguments go to
# CMake, for example the addresses of the build:
#   bash scripts/build_windows.sh -DCONTENT_SERVER_URL=https://content.example.org
# Only the settings on this command line count: the build folder's CMake
# cache is made afresh on every run, and the compiled objects are reused.
# Prints the path of the installer on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --windows

build=build-windows-release
bash scripts/windows/configure_release.sh "$build" "$@"
cmake --build "$build" -j"$(nproc)" --target varnel-client-installer varnel-client-installer-demo

program="$(realpath "$build/varnel-client-installer.exe")"
echo "demo build: $(realpath "$build/varnel-client-installer-demo.exe")"
echo "installer ($(du -h "$program" | cut -f1)):"
echo "$program"
