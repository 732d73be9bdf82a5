#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests and the demo need.
# Non-interactive and idempotent: packages already present are left as they are.
#   --windows   also what the Windows cross build, its tests under wine and
#               the release (signing, the reproducibility check) need
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libssl-dev libzip-dev zipcmp zipmerge ziptool
  nlohmann-json3-dev libgtest-dev googletest libcpp-httplib-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri
  fonts-dejavu-core libfontconfig-dev
  fonts-noto-cjk fonts-tlwg-loma-ttf
  xvfb xauth xdotool imagemagick zenity x11-utils
  openssl curl clang-format iproute2 tzdata
  clang-14 libclang-rt-14-dev
)

if [ "${1:-}" = "--windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    dpkg-dev wine wine64
    # Wine's NTLM, the Windows sign-in at a proxy, runs Samba's ntlm_auth.
    winbind
    osslsigncode faketime
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
