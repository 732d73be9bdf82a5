#!/usr/bin/env bash
# scripts/windows/configure_release.sh, from which scripts/build_windows.sh
# and scripts/release.sh build, starts from an empty CMake cache every time:
# an address given to an earlier run is gone in the next, which has only its
# own settings and the defaults, and what was compiled stays. It configures
# a folder of its own and builds nothing.
#   tests/scripts/configure_release_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8 TZ=UTC

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/build"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
default_of() { sed -n "s/^set($1 \"\([^\"]*\)\" CACHE .*/\1/p" CMakeLists.txt; }
configure() {
  bash scripts/windows/configure_release.sh "$build" "$@" >"$work/log" 2>&1 ||
    { cat "$work/log"; echo "FAIL: configuring with $* failed"; exit 1; }
}

staging=https://content.staging.varnel.test
configure -DCONTENT_SERVER_URL="$staging" -DWEBSITE_URL=https://www.varnel.test
[ "$(cached CONTENT_SERVER_URL)" = "$staging" ] || fail "the first run's CONTENT_SERVER_URL is $(cached CONTENT_SERVER_URL)"
# Stands for the objects an earlier build compiled.
mkdir -p "$build/CMakeFiles/compiled.dir" && touch "$build/CMakeFiles/compiled.dir/compiled.obj"

configure -DWEBSITE_URL=https://www.varnel.org
[ "$(cached CONTENT_SERVER_URL)" = "$(default_of CONTENT_SERVER_URL)" ] ||
  fail "the second run's CONTENT_SERVER_URL is $(cached CONTENT_SERVER_URL), not the default: the earlier run's stayed"
[ "$(cached WEBSITE_URL)" = https://www.varnel.org ] || fail "the second run's WEBSITE_URL is $(cached WEBSITE_URL)"
[ -f "$build/CMakeFiles/compiled.dir/compiled.obj" ] || fail "the compiled objects went with the cache"

if ((failed)); then echo "configure check: FAILED"; exit 1; fi
echo "configure check: passed"
