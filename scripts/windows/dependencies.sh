#!/usr/bin/env bash
# Builds the static Windows x64 libraries the installer links, from Debian's
# own source packages, with Debian's mingw-w64 compilers. Prints the folder
# that holds them (include/, lib/) on its last line.
#
# The sources come from the Debian mirror this machine already uses, through
# a private APT configuration with deb-src entries; apt checks every file
# against the signed index. The result is cached outside the build tree,
# keyed by the versions, this script and the compiler, so later runs reuse it:
#   ${VARNEL_CACHE_DIR:-$HOME/.cache/varnel-client-installer}/mingw-w64/<key>
set -euo pipefail

# Pinned Debian source versions. If the mirror no longer carries an exact
# version (a point or security release replaced it), the newest Debian
# revision of the same upstream release is taken and named in the output.
imgui_version=1.86+ds-1
glfw3_version=3.3.8-1
libzip_version=1.7.3-1
curl_version=7.88.1-10+deb12u15
# For the tests' loopback servers only.
httplib_version=0.11.4+ds-1+deb12u1

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
mingw_root=/usr/$host
jobs=$(nproc)

here="$(cd "$(dirname "$0")" && pwd)"
cache_root="${VARNEL_CACHE_DIR:-$HOME/.cache/varnel-client-installer}"
apt_dir="$cache_root/apt"
sources_dir="$cache_root/sources"

log() { echo "[windows dependencies] $*" >&2; }

key_input() {
  cat "$0"
  echo "$imgui_version $glfw3_version $libzip_version $curl_version $httplib_version"
  "$cxx" --version | head -n1
  dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev googletest nlohmann-json3-dev
}
key=$(key_input | sha256sum | cut -c1-16)
prefix="$cache_root/mingw-w64/$key"

if [ -f "$prefix/.complete" ]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

# --- sources ----------------------------------------------------------------

apt_options=()
setup_apt() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # The deb-src twins of this machine's own Debian entries.
  local mirror security
  mirror=$(grep -rhoE 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
             /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1 | tr -d ' ' || true)
  security=$(grep -rhoE 'https?://[^ ]+/debian-security/?( |$)' /etc/apt/sources.list \
               /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1 | tr -d ' ' || true)
  mirror=${mirror:-http://deb.debian.org/debian}
  security=${security:-http://deb.debian.org/debian-security}
  cat >"$apt_dir/sources.list" <<EOF
deb-src ${mirror%/} bookworm main
deb-src ${mirror%/} bookworm-updates main
deb-src ${security%/} bookworm-security main
EOF
  apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
  )
  log "updating the source index"
  apt-get -qq "${apt_options[@]}" update >&2
}

# Echoes the version to fetch: the pinned one, or the newest revision of the
# same upstream release when the mirror no longer has the pinned one.
available_version() {
  local package=$1 pinned=$2 upstream versions
  versions=$(apt-cache "${apt_options[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p')
  if grep -qxF "$pinned" <<<"$versions"; then
    echo "$pinned"
    return
  fi
  upstream=${pinned%-*}
  local best=""
  while read -r v; do
    [ "${v%-*}" = "$upstream" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done <<<"$versions"
  if [ -z "$best" ]; then
    log "the mirror has no source of $package $upstream (pinned $pinned)"
    exit 1
  fi
  log "$package $pinned is gone from the mirror; taking $best"
  echo "$best"
}

# Unpacks package=version (Debian's patches applied) under $sources_dir and
# echoes the source folder.
fetch_source() {
  local package=$1 version=$2 upstream
  upstream=${version%-*}
  local folder="$sources_dir/$package-$version"
  if [ ! -d "$folder/src" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    log "fetching $package $version"
    (cd "$folder" && apt-get -qq "${apt_options[@]}" source --download-only "$package=$version" >&2)
    (cd "$folder" && dpkg-source --no-check -x ./*.dsc src >/dev/null)
  fi
  echo "$folder/src"
}

# --- builds -----------------------------------------------------------------

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
staging="$work/prefix"
mkdir -p "$staging/include" "$staging/lib"

# No folder of this machine in the libraries (the program that links them
# is built to be reproducible): the build folder has a random name, and
# the cache lies in the user's home.
reproducible_flags="-ffile-prefix-map=$work=build -ffile-prefix-map=$sources_dir=sources"

cmake_cross() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$staging" \
    -DCMAKE_PREFIX_PATH="$staging" \
    -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="$reproducible_flags" -DCMAKE_CXX_FLAGS="$reproducible_flags" \
    "$@" >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 || { tail -n 60 "$build.build.log" >&2; return 1; }
  cmake --install "$build" >/dev/null
}

build_libzip() {
  local source=$1
  log "building libzip"
  cmake_cross "$source" "$work/libzip" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_root/lib/libz.a"
}

build_glfw() {
  local source=$1
  log "building GLFW"
  cmake_cross "$source" "$work/glfw" \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON
}

build_curl() {
  local source=$1
  log "building libcurl (Schannel)"
  # HTTP and HTTPS only, TLS and certificates from Windows itself: no CA
  # bundle or path is compiled in.
  cmake_cross "$source" "$work/curl" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DPICKY_COMPILER=OFF
}

build_imgui() {
  local source=$1
  log "building Dear ImGui with its GLFW, OpenGL3 and OpenGL2 backends"
  local objects=() file
  mkdir -p "$work/imgui"
  for file in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp \
              backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp backends/imgui_impl_opengl2.cpp; do
    local object="$work/imgui/$(basename "$file" .cpp).o"
    # shellcheck disable=SC2086
    "$cxx" -O2 -w -std=c++11 $reproducible_flags -I"$source" -I"$staging/include" -c "$source/$file" -o "$object" &
    objects+=("$object")
  done
  wait
  "$host-ar" rcsD "$staging/lib/libimgui.a" "${objects[@]}"
  mkdir -p "$staging/include/imgui/backends"
  cp "$source"/imgui.h "$source"/imconfig.h "$source"/imgui_internal.h "$source"/imstb_*.h \
     "$staging/include/imgui/"
  cp "$source"/backends/imgui_impl_glfw.h "$source"/backends/imgui_impl_opengl3.h \
     "$source"/backends/imgui_impl_opengl3_loader.h "$source"/backends/imgui_impl_opengl2.h \
     "$staging/include/imgui/backends/"
}

build_googletest() {
  log "building GoogleTest from Debian's googletest sources"
  cmake_cross /usr/src/googletest "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON
}

copy_headers() {
  local httplib_source=$1
  # nlohmann-json is header-only, and so is cpp-httplib's upstream form
  # (Debian's own package splits it into a Linux library).
  cp -r /usr/include/nlohmann "$staging/include/"
  cp "$httplib_source/httplib.h" "$staging/include/"
}

# The licence of each library travels with it: Debian's copyright file of
# the exact source package, its version and the archives built from it, in
# share/doc/<package>/ (scripts/windows/notices.sh reads them).
record_source() {
  local package=$1 version=$2 copyright=$3
  shift 3
  local doc="$staging/share/doc/$package"
  mkdir -p "$doc"
  cp "$copyright" "$doc/copyright"
  echo "$version" >"$doc/version"
  printf '%s\n' "$@" >"$doc/libraries"
}

setup_apt
imgui_version=$(available_version imgui "$imgui_version")
glfw3_version=$(available_version glfw3 "$glfw3_version")
libzip_version=$(available_version libzip "$libzip_version")
curl_version=$(available_version curl "$curl_version")
httplib_version=$(available_version cpp-httplib "$httplib_version")
imgui_source=$(fetch_source imgui "$imgui_version")
glfw_source=$(fetch_source glfw3 "$glfw3_version")
libzip_source=$(fetch_source libzip "$libzip_version")
curl_source=$(fetch_source curl "$curl_version")
httplib_source=$(fetch_source cpp-httplib "$httplib_version")

build_glfw "$glfw_source"
build_imgui "$imgui_source"
build_libzip "$libzip_source"
build_curl "$curl_source"
build_googletest
copy_headers "$httplib_source"
record_source imgui "$imgui_version" "$imgui_source/debian/copyright" libimgui.a
record_source glfw3 "$glfw3_version" "$glfw_source/debian/copyright" libglfw3.a
record_source libzip "$libzip_version" "$libzip_source/debian/copyright" libzip.a
record_source curl "$curl_version" "$curl_source/debian/copyright" libcurl.a
record_source cpp-httplib "$httplib_version" "$httplib_source/debian/copyright"
record_source googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/share/doc/googletest/copyright \
  libgtest.a libgtest_main.a libgmock.a libgmock_main.a

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$staging" "$prefix"
touch "$prefix/.complete"
log "built: $prefix"
echo "$prefix"
