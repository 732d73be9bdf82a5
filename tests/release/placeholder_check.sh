#!/usr/bin/env bash
# scripts/release.sh refuses a release whose addresses are placeholders
# (hosts under .example), before anything is built, and names every setting
# to give; it goes on with real addresses, and with the placeholders when
# --allow-placeholder-addresses asks for them. A cmake of the check's own
# comes first on PATH: it notes that a build began and stops it there, so
# that no case builds anything. The release command runs from a copy of
# what it reads before it builds, so this tree's build folders stay as they
# are.
#   tests/release/placeholder_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8 TZ=UTC

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
echo "cmake \$*" >>"$work/cmake-calls"
exit 1
EOF
chmod +x "$work/bin/cmake"
tree="$work/tree"
mkdir "$tree"
cp -r scripts CMakeLists.txt "$tree/"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

settings=(CONTENT_SERVER_URL FABRIC_META_URL WEBSITE_URL)
real=(-DCONTENT_SERVER_URL=https://content.varnel.org -DWEBSITE_URL=https://www.varnel.org)

# expect: the settings the refusal must name, or "builds"; then the arguments.
check() {
  local expect=$1
  shift
  rm -f "$work/cmake-calls"
  local status=0
  # The copy is no git checkout: the time stamp comes from here.
  SOURCE_DATE_EPOCH=1 PATH="$work/bin:$PATH" bash "$tree/scripts/release.sh" --out "$work/out" "$@" \
    >"$work/log" 2>&1 || status=$?
  local case="release.sh $*"
  if [ "$expect" = builds ]; then
    [ -f "$work/cmake-calls" ] || { cat "$work/log"; fail "$case: no build began"; }
    if grep -q "^Refusing" "$work/log"; then fail "$case: refused real addresses"; fi
    return
  fi
  if [ -f "$work/cmake-calls" ]; then
    fail "$case: a build began with placeholder addresses"
    return
  fi
  [ "$status" -ne 0 ] || fail "$case: refused, but with exit status 0"
  local setting
  for setting in "${settings[@]}"; do
    if [[ " $expect " == *" $setting "* ]]; then
      grep -qF -- "-D$setting=" "$work/log" || { cat "$work/log"; fail "$case: the refusal does not name $setting"; }
    elif grep -qF -- "-D$setting=" "$work/log"; then
      fail "$case: the refusal names $setting, whose address is real"
    fi
  done
}

check "CONTENT_SERVER_URL WEBSITE_URL"
check "WEBSITE_URL" -DCONTENT_SERVER_URL=https://content.varnel.org
check "FABRIC_META_URL" "${real[@]}" -DFABRIC_META_URL=https://user@Meta.Staging.EXAMPLE.:8443/v2
check "CONTENT_SERVER_URL" -DCONTENT_SERVER_URL:STRING=http://example -DWEBSITE_URL=https://www.varnel.org
# As with cmake, the last value of a setting counts.
check "CONTENT_SERVER_URL" "${real[@]}" -DCONTENT_SERVER_URL=https://cdn.varnel.example/packs
check builds "${real[@]}"
check builds -DCONTENT_SERVER_URL=https://content.example.org -DWEBSITE_URL=https://example.varnel.org
check builds --allow-placeholder-addresses

if ((failed)); then echo "placeholder check: FAILED"; exit 1; fi
echo "placeholder check: passed"
