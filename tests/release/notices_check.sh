#!/usr/bin/env bash
# Checks that THIRD-PARTY-NOTICES.txt covers every library archive and
# object file of others that the linker took code from, as the program's
# link map shows them: each must come from a Debian package (installed, or
# a source package scripts/windows/dependencies.sh built from) that a
# notices entry names.
#   tests/release/notices_check.sh <link map> <THIRD-PARTY-NOTICES.txt> <windows-dependencies-prefix> <build folder>
set -euo pipefail
map=$1 notices=$2 deps=$3 build=$4
deps=$(realpath "$deps")
build=$(realpath "$build")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# "Debian packages: a 1.0 (source), b 2.0" lines: the package names.
named=$(sed -n 's/^Debian packages: //p' "$notices" | tr ',' '\n' | awk '{print $1}' | sort -u)
[ -n "$named" ] || fail "$notices names no Debian package"

# Archive members the linker included ("path/libx.a(member.o)" at the start
# of a line), and the object files it loaded whole; relative paths are the
# build folder's.
inputs=$({
  sed -n 's/^\([^ (][^ (]*\.a\)(.*/\1/p' "$map"
  sed -n 's/^LOAD \(.*\.o\(bj\)\?\)$/\1/p' "$map"
} | sort -u)
[ -n "$inputs" ] || fail "no library archive found in $map"

checked=0
while read -r input; do
  file=$(cd "$build" && realpath -m "$input")
  case $file in
    "$build"/*) continue ;; # the program's own code
  esac
  checked=$((checked + 1))
  if [[ $file == "$deps"/lib/* ]]; then
    package=$(grep -lxF "$(basename "$file")" "$deps"/share/doc/*/libraries 2>/dev/null | head -n1 || true)
    if [ -z "$package" ]; then
      fail "$file: dependencies.sh recorded no source package for it"
      continue
    fi
    package=$(basename "$(dirname "$package")")
  else
    package=$(dpkg-query -S "$file" 2>/dev/null | head -n1 | cut -d: -f1 || true)
    if [ -z "$package" ]; then
      fail "$file: from no Debian package, so its licence is unknown"
      continue
    fi
  fi
  grep -qxF "$package" <<<"$named" || fail "$file (Debian package $package) has no entry in the notices"
done <<<"$inputs"

echo "notices: $checked linked files of others, from $(wc -l <<<"$named") Debian packages named in the notices"
exit $failed
