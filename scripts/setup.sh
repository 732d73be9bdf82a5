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
  gettext
)

if [ "${1:-}" = "--windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    dpkg-dev wine wine64
    # Wine's NTLM, the Windows sign-in at a proxy, runs Samba's ntlm_auth.
    winbind
    osslsigncode faketime
    locales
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

# Wine takes the Windows display language from the Unix locale: the tests
# start the Windows program in these languages, and with one that has no
# catalog (Arabic).
if [ "${1:-}" = "--windows" ]; then
  wanted_locales=(de_DE.UTF-8 pt_BR.UTF-8 ja_JP.UTF-8 ar_EG.UTF-8)
  generate=()
  for name in "${wanted_locales[@]}"; do
    # locale -a writes "de_DE.utf8".
    if ! locale -a 2>/dev/null | grep -qix "${name%%.*}.utf8"; then generate+=("$name"); fi
  done
  if ((${#generate[@]})); then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    for name in "${generate[@]}"; do
      if grep -q "^# *$name UTF-8" /etc/locale.gen; then
        "${sudo_cmd[@]}" sed -i "s/^# *$name UTF-8/$name UTF-8/" /etc/locale.gen
      elif ! grep -q "^$name UTF-8" /etc/locale.gen; then
        echo "$name UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    done
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
fi
