#!/usr/bin/env bash
# The release, as a maintainer makes it and as anyone can check it:
#  - scripts/release.sh refuses placeholder addresses before it builds
#    anything (placeholder_check.sh); the check builds with them, from the
#    defaults, by asking for that;
#  - scripts/release.sh writes its files, and `sha256sum -c SHA256SUMS`
#    passes there; they go to a folder of the check's own, so dist/, where a
#    maintainer's (perhaps signed) release lies, is left as it was;
#  - its summary names the version and the three addresses the program was
#    built with, and they are the program's;
#  - the notices cover every library the link map shows (notices_check.sh);
#  - the PE time stamp is the last commit's time, and no folder of this
#    machine is in the program;
#  - signing with a throw-away self-signed certificate: osslsigncode verifies
#    the signature, a flipped byte fails it, removing the signature gives
#    back the unsigned program byte for byte, and the signed demo build
#    reaches its form under wine;
#  - a second build of a copy of the sources in another folder, another time
#    zone and locale and a later clock gives the same files byte for byte
#    (diffoscope shows where it does not), although its build folder's cache
#    holds an address from an earlier build.
# scripts/test.sh runs it after the Windows tests and the plain build, whose
# wine prefix, appdata launcher and end-to-end test program it uses.
#   tests/release/release_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
export LC_ALL=C.UTF-8 TZ=UTC

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
step() { echo "-- $*"; }

# Names, sizes, times and contents of what lies in dist/ (nothing when absent).
dist_state() { if [ -d dist ]; then find dist -printf '%p %s %T@\n' -type f -exec sha256sum {} + | sort; fi; }
dist_before=$(dist_state)

step "placeholder addresses refused"
bash tests/release/placeholder_check.sh || failed=1

step "release build"
release="$work/release"
bash scripts/release.sh --allow-placeholder-addresses --out "$release" | tee "$work/release.log"
exe=$(ls "$release"/varnel-client-installer-*-windows-x64.exe)
(cd "$release" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails in the release folder"
# "  SETTING=address" lines of a release's summary.
addresses() { grep -E '^  (CONTENT_SERVER_URL|FABRIC_META_URL|WEBSITE_URL)=' "$1" || true; }

step "the summary names the version and the program's addresses"
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "^release $version " "$work/release.log" || fail "the summary does not name the version $version"
for setting in CONTENT_SERVER_URL FABRIC_META_URL WEBSITE_URL; do
  address=$(addresses "$work/release.log" | sed -n "s/^  $setting=\([^ ]*\).*/\1/p")
  if [ -z "$address" ]; then
    fail "the summary does not name $setting"
  elif ! grep -aqF -- "$address" "$exe"; then
    fail "the summary's $setting=$address is not in the program"
  fi
done
# The PE time stamp (4 bytes at 8 past the PE header, whose offset is at
# 0x3c) is the last commit's time. The later builds take that time too, even
# should a commit land while this check runs.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
pe_header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
stamp=$(od -An -tu4 -j$((pe_header + 8)) -N4 "$exe" | tr -d ' ')
[ "$stamp" = "$epoch" ] || fail "the PE time stamp is $stamp, not SOURCE_DATE_EPOCH or the last commit's time $epoch"
export SOURCE_DATE_EPOCH=$epoch
deps=$(bash scripts/windows/dependencies.sh 2>/dev/null | tail -n1)

step "notices against the link map"
bash tests/release/notices_check.sh build-windows-release/varnel-client-installer.map \
  "$release/THIRD-PARTY-NOTICES.txt" "$deps" build-windows-release || failed=1

step "no folder of this machine in the program"
for folder in "$root" "$deps" "$(dirname "$(dirname "$deps")")"; do
  if grep -aqF -- "$folder" "$exe"; then fail "the program holds the path $folder"; fi
done

step "signing"
bash tests/release/signature_check.sh "$exe" "$work/signature" || failed=1

step "a second build elsewhere"
# A copy of the sources as they are (committed or not) in a folder of
# another name and depth; it has no git history, and takes the first
# build's time stamp from SOURCE_DATE_EPOCH.
copy="$work/elsewhere/other name/varnel"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
  xargs -0 cp --parents -t "$copy"
# Its build folder holds the cache an earlier `release.sh -DCONTENT_SERVER_URL=…`
# leaves: that address must not reach this release.
stale=https://content.staging.varnel.test
mkdir -p "$copy/build-windows-release"
echo "CONTENT_SERVER_URL:STRING=$stale" >"$copy/build-windows-release/CMakeCache.txt"
clock=()
if command -v faketime >/dev/null; then clock=(faketime -f "+3d"); fi
# The release script sets its own locale and time zone; these must not show.
(cd "$copy" && env LANG=de_DE.UTF-8 LC_ALL= TZ=Pacific/Kiritimati \
  "${clock[@]}" bash scripts/release.sh --allow-placeholder-addresses >"$work/second-build.log" 2>&1) ||
  { tail -n 40 "$work/second-build.log"; fail "the second build failed"; }
if grep -aqF -- "$stale" "$copy"/dist/*.exe "$work/second-build.log"; then
  fail "an address from the build folder's earlier cache reached the second build"
fi
[ "$(addresses "$work/second-build.log")" = "$(addresses "$work/release.log")" ] ||
  fail "the two builds name other addresses"
for file in "$release"/*; do
  other="$copy/dist/$(basename "$file")"
  if cmp -s "$file" "$other"; then continue; fi
  fail "$(basename "$file") differs between the two builds"
  # diffoscope is large and only wanted here: fetched when first needed.
  [[ $file != *.exe ]] || command -v diffoscope >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends diffoscope-minimal >/dev/null 2>&1 ||
    true
  if [[ $file != *.exe ]]; then
    diff -u "$file" "$other" | head -n 60 || true
  elif command -v diffoscope >/dev/null; then
    diffoscope --text - "$file" "$other" | head -n 200 || true
  else
    cmp -l "$file" "$other" | head -n 20 || true
    # Headers, sections and imports, without the lines that name the file.
    diff <(x86_64-w64-mingw32-objdump -x "$file" | tail -n +4) <(x86_64-w64-mingw32-objdump -x "$other" | tail -n +4) |
      head -n 60 || true
  fi
done

step "dist/ as it was"
[ "$(dist_state)" = "$dist_before" ] || fail "the release check changed dist/"

if ((failed)); then echo "release check: FAILED"; exit 1; fi
echo "release check: passed"
