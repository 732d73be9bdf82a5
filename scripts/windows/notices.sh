#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt of the Windows program to standard output:
# for every third-party component in it, its name, version, the Debian
# packages it was taken from and the library archives it is linked as, then
# Debian's copyright file of those exact packages (copyright notices and
# licence texts).
#   scripts/windows/notices.sh <windows-dependencies-prefix>
# The prefix is the folder scripts/windows/dependencies.sh prints; it holds
# the copyright files of the source packages it built from. Everything else
# comes from the packages installed on this machine.
# tests/release/notices_check.sh holds the program's link map against it.
set -euo pipefail
deps=$1

rule() { printf '%*s\n' 78 '' | tr ' ' "$1"; }

# The upstream release in a Debian version: no epoch, revision or repack tag.
upstream() {
  local v=${1#*:}
  v=${v%-*}
  echo "${v%%+*}"
}

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# entry <name> <version> <copyright file> <packages line> [archives…]
entry() {
  local name=$1 version=$2 copyright=$3 packages=$4
  shift 4
  echo
  rule '='
  echo "$name $version"
  echo "Debian packages: $packages"
  if (($#)); then echo "Linked as: $*"; fi
  rule '-'
  cat "$copyright"
}

# A library built by scripts/windows/dependencies.sh from a Debian source package.
built_entry() {
  local name=$1 package=$2 doc="$deps/share/doc/$2"
  local version
  version=$(cat "$doc/version")
  # shellcheck disable=SC2046
  entry "$name" "$(upstream "$version")" "$doc/copyright" "$package $version (source)" \
    $(cat "$doc/libraries")
}

# Installed Debian packages that share one copyright file.
installed_entry() {
  local name=$1 archives=$2
  shift 2
  local packages="" p
  for p in "$@"; do packages+="${packages:+, }$p $(installed_version "$p")"; done
  # shellcheck disable=SC2086
  entry "$name" "$(upstream "$(installed_version "$1")")" "/usr/share/doc/$1/copyright" "$packages" $archives
}

cat <<'EOF'
Third-party notices of the Varnel Client Installer for Windows

The program contains the components below, linked statically or embedded.
Each entry names the component, its version, the Debian packages it was
taken from and the library archives it is linked as, followed by Debian's
copyright file of those packages: the copyright notices and the licence
texts under which the component is distributed.
EOF

built_entry "Dear ImGui (with stb_truetype, stb_rect_pack and stb_textedit)" imgui
built_entry "GLFW" glfw3
built_entry "libzip" libzip
built_entry "libcurl" curl
installed_entry "zlib" "libz.a" libz-mingw-w64-dev
installed_entry "JSON for Modern C++ (nlohmann-json)" "" nlohmann-json3-dev
installed_entry "mingw-w64 runtime, Windows import libraries and winpthreads" \
  "crt2.o libmingw32.a libmingwex.a libmsvcrt.a libwinpthread.a, the import libraries of Windows DLLs (libkernel32.a …)" \
  mingw-w64-x86-64-dev
installed_entry "GCC runtime libraries (libstdc++, libgcc) of the mingw-w64 compilers" \
  "libstdc++.a libgcc.a libgcc_eh.a crtbegin.o crtend.o" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
installed_entry "DejaVu fonts (DejaVu Sans, DejaVu Sans Mono; embedded)" "" fonts-dejavu-core
