#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the Windows
# program cross-built with mingw-w64 and tested under wine, then twice on
# this machine, in the plain build (whose end-to-end tests also drive the
# Windows program under wine) and with AddressSanitizer +
# UndefinedBehaviorSanitizer; then checks the release (a reproducible
# build, its signature, its notices); then fuzzes each fuzz target for a
# short fixed time (clang and libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine maps Windows file names to Unix ones through the locale, and the
# release must not depend on the caller's time zone: the same results in an
# environment that sets neither.
export LC_ALL=C.UTF-8 TZ=UTC

bash scripts/setup.sh --windows

jobs=$(nproc)
# The demo build's port, which the end-to-end tests share: two checkouts on
# one machine test side by side with a port each.
port_option=(-DDEMO_SERVER_PORT="${VARNEL_DEMO_SERVER_PORT:-18481}")
export VARNEL_DEMO_SERVER_PORT="${VARNEL_DEMO_SERVER_PORT:-18481}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each stage says when it began (seconds since the start, set-up included),
# so that a log shows where the time went.
stage() { echo "== $1 (at ${SECONDS} s)"; }

stage "formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

stage "Windows build (mingw-w64), tests under wine"
bash scripts/windows/test.sh

stage "plain build"
cmake -S . -B build -DVARNEL_WERROR=ON -DVARNEL_WINDOWS_BUILD_DIR=build-windows "${port_option[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "release: reproducible build, signature, notices"
bash tests/release/release_check.sh

stage "sanitizer build"
cmake -S . -B build-asan -DVARNEL_WERROR=ON -DVARNEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DVARNEL_WINDOWS_BUILD_DIR= "${port_option[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "fuzzing"
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
stage "all passed"
