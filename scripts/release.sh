#!/usr/bin/env bash
# Builds the Windows program for release and writes dist/:
#   varnel-client-installer-<version>-windows-x64.exe
#   THIRD-PARTY-NOTICES.txt   the licences of everything linked in or embedded
#   SHA256SUMS                for `sha256sum -c SHA256SUMS`
#
#   bash scripts/release.sh [--sign CERT.pfx [--timestamp URL]] [--out DIR]
#                           [--allow-placeholder-addresses] [CMake settings…]
#
# The build is reproducible: the same sources give the same bytes whatever
# folder they lie in, the time, the locale and the time zone. The PE time
# stamp is SOURCE_DATE_EPOCH, by default the time of the last commit.
# --sign signs the program with Authenticode (scripts/windows/sign.sh: the
# certificate's password from VARNEL_SIGN_PASSWORD_FILE or
# VARNEL_SIGN_PASSWORD), with an RFC 3161 time stamp from --timestamp's
# server. CMake settings are the build's addresses, as for
# scripts/build_windows.sh: -DCONTENT_SERVER_URL=https://content.example.org …
# Only the settings on this command line count: the build folder's CMake
# cache is made afresh each time. An address under `.example` (the
# defaults) is a placeholder that no player's installer can reach; such a
# release is refused unless --allow-placeholder-addresses asks for one (the
# release check does, to build from the defaults).
set -euo pipefail
cd "$(dirname "$0")/.."

# Tools that read the locale or the time zone give the same answer on every machine.
export LC_ALL=C.UTF-8 TZ=UTC

certificate="" timestamp="" out=dist allow_placeholders=0
cmake_settings=()
while (($#)); do
  case $1 in
    --sign) certificate=$(realpath "$2"); shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --allow-placeholder-addresses) allow_placeholders=1; shift ;;
    -D*) cmake_settings+=("$1"); shift ;;
    *)
      echo "usage: $0 [--sign CERT.pfx [--timestamp URL]] [--out DIR] [--allow-placeholder-addresses] [-DSETTING=VALUE…]" >&2
      exit 2
      ;;
  esac
done
if [ -n "$timestamp" ] && [ -z "$certificate" ]; then
  echo "--timestamp needs --sign" >&2
  exit 2
fi

# The address a setting will have: the last -D for it on this command line,
# else its default in CMakeLists.txt (the cache starts empty).
address_settings=(CONTENT_SERVER_URL FABRIC_META_URL WEBSITE_URL)
address_of() {
  local value setting
  value=$(sed -n "s/^set($1 \"\([^\"]*\)\" CACHE .*/\1/p" CMakeLists.txt)
  for setting in "${cmake_settings[@]}"; do
    if [[ $setting =~ ^-D$1(:[A-Za-z]+)?=(.*)$ ]]; then value=${BASH_REMATCH[2]}; fi
  done
  printf '%s' "$value"
}
# The host of an address, in lower case, without user, port or final dot.
host_of() {
  local host=${1#*://}
  host=${host%%[/?#]*}
  host=${host##*@}
  host=${host%:*}
  host=${host%.}
  printf '%s' "${host,,}"
}
placeholders=()
for setting in "${address_settings[@]}"; do
  address=$(address_of "$setting")
  host=$(host_of "$address")
  if [ "$host" = example ] || [[ $host == *.example ]]; then placeholders+=("$setting=$address"); fi
done
if ((${#placeholders[@]})) && ((!allow_placeholders)); then
  {
    echo "Refusing to build a release with placeholder addresses (hosts under .example): no player's"
    echo "installer could reach them. Give the real ones:"
    for placeholder in "${placeholders[@]}"; do
      echo "  -D${placeholder%%=*}=https://…   (now ${placeholder#*=})"
    done
    echo "--allow-placeholder-addresses builds such a program anyway, for tests; it is not for players."
  } >&2
  exit 1
fi

bash scripts/setup.sh --windows
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
  if [ -z "$SOURCE_DATE_EPOCH" ]; then
    echo "Not a git checkout: set SOURCE_DATE_EPOCH (the time of the sources' commit, in seconds)" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
deps=$(bash scripts/windows/dependencies.sh | tail -n1)

build="build-windows-release"
bash scripts/windows/configure_release.sh "$build" "${cmake_settings[@]}"
# Linked afresh, so that the time stamp is this SOURCE_DATE_EPOCH's even
# when nothing else changed since an earlier build.
rm -f "$build/varnel-client-installer.exe"
cmake --build "$build" -j"$(nproc)" --target varnel-client-installer

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="varnel-client-installer-$version-windows-x64.exe"

# --out may name a folder that holds other files: only what this script
# writes is replaced.
mkdir -p "$out"
rm -f "$out"/varnel-client-installer-*-windows-x64.exe "$out/THIRD-PARTY-NOTICES.txt" "$out/SHA256SUMS"
if [ -n "$certificate" ]; then
  bash scripts/windows/sign.sh "$certificate" "$build/varnel-client-installer.exe" "$out/$name" ${timestamp:+"$timestamp"}
else
  cp "$build/varnel-client-installer.exe" "$out/$name"
fi
bash scripts/windows/notices.sh "$deps" >"$out/THIRD-PARTY-NOTICES.txt"
(cd "$out" && sha256sum -- "$name" THIRD-PARTY-NOTICES.txt >SHA256SUMS)

echo "release $version ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)), built with:"
for setting in "${address_settings[@]}"; do
  note=""
  for placeholder in "${placeholders[@]}"; do
    if [ "${placeholder%%=*}" = "$setting" ]; then note="  (placeholder: not for players)"; fi
  done
  echo "  $setting=$(sed -n "s/^$setting:[A-Z]*=//p" "$build/CMakeCache.txt")$note"
done
echo "in $(realpath "$out"):"
(cd "$out" && cat SHA256SUMS)
