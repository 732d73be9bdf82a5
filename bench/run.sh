#!/usr/bin/env bash
# Runs every benchmark of the installer and prints each figure beside its
# reference, the machine's physical limits and its target. Needs root
# (network namespaces, TUN devices), curl, openssl, unzip, Xvfb, xdotool and, for
# the Windows build under wine, mingw-w64 and wine. Not part of the test
# suite.
#
#   bench/run.sh [--wait-quiet MINUTES] [--only loopback|latency|window|fonts|records|flushes]... [--no-wine]
#
# Figures are only meaningful on a quiet machine: with --wait-quiet the
# script waits (up to MINUTES) for a one-minute load average below 1 before
# each scenario. Everything printed also goes to $BUILD/bench-results.txt.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_BENCH_BUILD:-$ROOT/build-bench}
WORK=$BUILD/bench-work
RESULTS=$BUILD/bench-results.txt
WINDOWS_BUILD=${VARNEL_BENCH_WINDOWS_BUILD:-$ROOT/build-bench-windows}
WINE_PREFIX=$BUILD/wine-prefix
# The content server the figures come from. The default is the project's
# content server built with the benchmark's own entry point, which can also
# listen on the namespace address and speak TLS (see bench/README.md).
SERVER=${VARNEL_BENCH_SERVER:-$BUILD/bench/varnel_bench_content_server}

# The latency scenario's private /30; it exists only between this machine's
# root namespace and the benchmark's own namespace.
NS=varnel-bench
NS_UI=varnel-bench-ui
LINK_ROOT=vbench0
LINK_NS=vbench1
ADDR_ROOT=10.213.77.1
ADDR_NS=10.213.77.2

WAIT_QUIET=0
ONLY=()
WINE=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --wait-quiet) WAIT_QUIET=$2; shift 2 ;;
    --only) ONLY+=("$2"); shift 2 ;;
    --no-wine) WINE=0; shift ;;
    *) echo "usage: bench/run.sh [--wait-quiet MINUTES] [--only loopback|latency|window|fonts|records|flushes]... [--no-wine]" >&2; exit 2 ;;
  esac
done
wanted() { [[ ${#ONLY[@]} -eq 0 ]] || [[ " ${ONLY[*]} " == *" $1 "* ]]; }

if [[ $(id -u) -ne 0 ]]; then
  echo "bench/run.sh needs root for its network namespaces and TUN devices" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target varnel_bench varnel_bench_install varnel_bench_bare_window \
  varnel_bench_content_server varnel_delay_link content_server varnel-client-installer-demo >/dev/null
BENCH=$BUILD/bench/varnel_bench
if wanted window && [[ $WINE -eq 1 ]]; then
  # The Windows demo build, the launcher that hands it an APPDATA under wine
  # and the bare window, cross-built with the libraries of
  # scripts/windows/dependencies.sh.
  deps=$(bash "$ROOT/scripts/windows/dependencies.sh" | tail -n1)
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$WINDOWS_BUILD" -j2 --target varnel-client-installer-demo varnel_appdata_launcher \
    varnel_bench_bare_window >/dev/null
fi

STARTED=()
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${STARTED[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -d $WINE_PREFIX ]]; then WINEPREFIX=$WINE_PREFIX "$WINESERVER" -k 2>/dev/null || true; fi
  ip netns del "$NS" 2>/dev/null || true
  ip netns del "$NS_UI" 2>/dev/null || true
}
trap cleanup EXIT
rm -rf "$WORK"
mkdir -p "$WORK"
exec > >(tee "$RESULTS") 2>&1

load() { cut -d' ' -f1 /proc/loadavg; }
wait_for_quiet() {
  local deadline=$((SECONDS + WAIT_QUIET * 60))
  while (( SECONDS < deadline )) && awk -v l="$(load)" 'BEGIN { exit !(l >= 1.0) }'; do sleep 15; done
  echo "-- load average before this scenario: $(load) (1 min)"
}

# Starts a content server (command in the arguments) and sets SERVER_URL.
# Its output goes to $WORK/server.log; its pid is appended to STARTED.
start_server() {
  # Gone before the server starts: the background job empties the file only
  # when it gets to run, and the last server's line must not be read.
  rm -f "$WORK/server.log"
  "$@" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  STARTED+=("$SERVER_PID")
  for _ in $(seq 600); do
    if grep -q '^listening on ' "$WORK/server.log" 2>/dev/null; then
      SERVER_URL=$(sed -n 's/^listening on //p' "$WORK/server.log" | head -1)
      return 0
    fi
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "the content server did not start:" >&2
  cat "$WORK/server.log" >&2
  exit 1
}
stop_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
}

echo "Varnel Client Installer benchmarks, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory, kernel $(uname -r)"
echo "git: $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- src || echo ' (src changed)')"
echo "server: $SERVER"
echo "reference: curl $(curl --version | head -1 | cut -d' ' -f2), one process per pack, then $(openssl version | cut -d' ' -f1-2) dgst -sha1 / -sha512"
echo "installer: varnel_bench_install, one process per installation; both sides timed from start to exit"

# name, mods, size of each, runs, extra options of the benchmark
PACKS=(
  "20 x 100 KiB|20|102400|5|"
  "200 x 500 KiB|200|512000|5|"
  "5 x 200 MiB|5|209715200|3|--rss-target-mib 40"
)

# The flush and rename calls of one installation from SERVER_URL, counted
# with strace (when installed).
flush_calls() {  # label, catalog file
  command -v strace >/dev/null || return 0
  local appdata=$WORK/calls-appdata
  rm -rf "$appdata"
  mkdir -p "$appdata/.minecraft"
  echo '{"profiles": {}, "settings": {}, "version": 3}' >"$appdata/.minecraft/launcher_profiles.json"
  strace -f -c -o "$WORK/calls.txt" -e trace=fsync,fdatasync,syncfs,sync_file_range,rename,renameat,renameat2 \
    "$BUILD/bench/varnel_bench_install" --server "$SERVER_URL" --catalog "$2" --appdata "$appdata" >/dev/null
  echo "  $1: calls of one installation: $(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|rename|renameat|renameat2)$/ { printf "%s%s %s", sep, $NF, $4; sep = ", " }' "$WORK/calls.txt")"
  rm -rf "$appdata"
}

if wanted loopback; then
  echo
  echo "#### Throughput and memory on loopback"
  for pack in "${PACKS[@]}"; do
    IFS='|' read -r label mods size runs extra <<<"$pack"
    wait_for_quiet
    start_server "$SERVER" --port 0 --mods "$mods" --mod-size "$size"
    # shellcheck disable=SC2086
    "$BENCH" throughput --server "$SERVER_URL" --label "$label" --runs "$runs" --work "$WORK/throughput" $extra
    flush_calls "$label" "$WORK/throughput/catalog.json"
    stop_server
  done
fi

if wanted flushes; then
  # Packs heavy on the disk: the whole installation as a process, with its
  # flushes, against the durable reference: the same installation with every
  # flush made a no-op by eatmydata, then one `sync -f` of its folder, which
  # is what putting the same data on the disk costs at the least. Pairs
  # whose order alternates; the file system is settled (`sync -f`) before
  # each timed run, so that writing back the last run's removal is not
  # billed to the next one. The flush calls of one installation are counted
  # with strace.
  echo
  echo "#### Packs heavy on the disk: with flushes against the durable reference (eatmydata, then sync -f)"
  for tool in eatmydata strace; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
  done
  FLUSH_WORK=$WORK/flushes
  FLUSH_PAIRS=${VARNEL_BENCH_FLUSH_PAIRS:-7}
  mkdir -p "$FLUSH_WORK"
  fresh_appdata() {
    rm -rf "$FLUSH_WORK/appdata"
    mkdir -p "$FLUSH_WORK/appdata/.minecraft"
    echo '{"profiles": {}, "settings": {}, "version": 3}' >"$FLUSH_WORK/appdata/.minecraft/launcher_profiles.json"
    sync -f "$FLUSH_WORK"
  }
  # prefix command (env or eatmydata), then whether to end with sync -f;
  # prints wall seconds
  install_once() {
    fresh_appdata
    local started ended
    started=$(date +%s.%N)
    "$1" "$BUILD/bench/varnel_bench_install" --server "$SERVER_URL" --catalog "$FLUSH_WORK/catalog.json" \
      --appdata "$FLUSH_WORK/appdata" >"$FLUSH_WORK/run.log" || { cat "$FLUSH_WORK/run.log" >&2; exit 1; }
    if [[ $2 == sync ]]; then sync -f "$FLUSH_WORK/appdata"; fi
    ended=$(date +%s.%N)
    awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f", b - a }'
  }
  # label, then server options
  flush_row() {
    local label=$1
    shift
    wait_for_quiet
    start_server "$SERVER" --port 0 "$@"
    curl --silent --fail --noproxy '*' "$SERVER_URL/modpacks/varnel-client/installer-catalog.json" \
      >"$FLUSH_WORK/catalog.json"
    install_once eatmydata sync >/dev/null  # warming up
    local durable=() bare=() pair with reference without
    for pair in $(seq "$FLUSH_PAIRS"); do
      if (( pair % 2 )); then
        with=$(install_once env none)
        reference=$(install_once eatmydata sync)
        without=$(install_once eatmydata none)
      else
        without=$(install_once eatmydata none)
        reference=$(install_once eatmydata sync)
        with=$(install_once env none)
      fi
      durable+=("$(awk -v a="$with" -v b="$reference" 'BEGIN { printf "%.2f", a / b }')")
      bare+=("$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')")
      echo "  $label, pair $pair: with flushes $with s, durable reference $reference s, no-op flushes alone $without s"
    done
    fresh_appdata
    strace -f -c -o "$FLUSH_WORK/strace.txt" -e trace=fsync,fdatasync,syncfs,sync_file_range,rename,renameat,renameat2 \
      "$BUILD/bench/varnel_bench_install" --server "$SERVER_URL" --catalog "$FLUSH_WORK/catalog.json" \
      --appdata "$FLUSH_WORK/appdata" >/dev/null
    # strace's table: % time, seconds, usecs/call, calls, [errors,] syscall.
    local calls
    calls=$(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range|rename|renameat|renameat2)$/ { printf "%s%s %s", sep, $NF, $4; sep = ", " }' \
      "$FLUSH_WORK/strace.txt")
    local median='{ r[NR] = $1 } END { printf "%.2f (%.2f–%.2f)", r[int((NR + 1) / 2)], r[1], r[NR] }'
    echo "  $label: paired ratio to the durable reference $(printf '%s\n' "${durable[@]}" | sort -n | awk "$median")," \
      "target at most 1.05; to no-op flushes alone $(printf '%s\n' "${bare[@]}" | sort -n | awk "$median");" \
      "calls of one installation: $calls"
    stop_server
  }
  flush_row "1,000 override files" --mods 3 --mod-size 40000 --override-files 1000
  flush_row "5,000 override files" --mods 3 --mod-size 40000 --override-files 5000
  flush_row "300 mods of 1 MiB" --mods 300 --mod-size 1048576
fi

if wanted latency; then
  # A private /30 between the root namespace and the benchmark's own
  # namespace, through a link that delays every packet (ONE_WAY_DELAY_MS).
  start_link() {
    ip netns del "$NS" 2>/dev/null || true
    ip netns add "$NS"
    ip netns exec "$NS" ip link set lo up
    rm -f "$WORK/link.log"
    "$BUILD/bench/varnel_delay_link" --devices "$LINK_ROOT" "$LINK_NS" --delay-ms "$ONE_WAY_DELAY_MS" \
      --counts "$WORK/link.counts" >"$WORK/link.log" 2>&1 &
    LINK_PID=$!
    STARTED+=("$LINK_PID")
    for _ in $(seq 50); do grep -q ready "$WORK/link.log" 2>/dev/null && break; sleep 0.1; done
    ip link set "$LINK_NS" netns "$NS"
    ip addr add "$ADDR_ROOT/30" dev "$LINK_ROOT"
    ip link set "$LINK_ROOT" up
    ip netns exec "$NS" ip addr add "$ADDR_NS/30" dev "$LINK_NS"
    ip netns exec "$NS" ip link set "$LINK_NS" up
  }
  stop_link() {
    kill "$LINK_PID" 2>/dev/null || true
    wait "$LINK_PID" 2>/dev/null || true
    ip netns del "$NS" 2>/dev/null || true
  }

  mkdir -p "$WORK/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=varnel-bench" -addext "subjectAltName=IP:$ADDR_NS" \
    -keyout "$WORK/tls/key.pem" -out "$WORK/tls/cert.pem" 2>/dev/null

  latency_run() {  # label, mods, size of each, then server options
    local label=$1 mods=$2 size=$3
    shift 3
    wait_for_quiet
    start_server ip netns exec "$NS" "$SERVER" --host "$ADDR_NS" --port 0 --mods "$mods" --mod-size "$size" "$@"
    local ca=()
    [[ $SERVER_URL == https://* ]] && ca=(--ca "$WORK/tls/cert.pem")
    "$BENCH" throughput --server "$SERVER_URL" --label "$label" --runs 3 --work "$WORK/latency" \
      --link-counts "$WORK/link.counts" --rtt-ms $((2 * ONE_WAY_DELAY_MS)) "${ca[@]}"
    stop_server
  }
  TLS=(--tls-cert "$WORK/tls/cert.pem" --tls-key "$WORK/tls/key.pem")

  ONE_WAY_DELAY_MS=10
  echo
  echo "#### 200 x 500 KiB over a path with $((2 * ONE_WAY_DELAY_MS)) ms round trip"
  start_link
  # The system's default congestion control, BBR, paces each response at its
  # estimate of the bandwidth, which short responses never raise (see
  # bench/README.md); CUBIC sends the whole window at once.
  latency_run "HTTP, 20 ms RTT, sender CUBIC" 200 512000 --congestion-control cubic
  latency_run "HTTPS, 20 ms RTT, sender CUBIC" 200 512000 --congestion-control cubic "${TLS[@]}"
  latency_run "HTTP, 20 ms RTT, sender BBR" 200 512000
  stop_link

  # A pack as players get them: many small mods, fetched one after another
  # over a path as long as many players' paths to a content server.
  ONE_WAY_DELAY_MS=25
  echo
  echo "#### 300 x 100 KiB over a path with $((2 * ONE_WAY_DELAY_MS)) ms round trip"
  start_link
  latency_run "HTTPS, 50 ms RTT, 300 small mods" 300 102400 --congestion-control cubic "${TLS[@]}"
  stop_link
fi

if wanted window; then
  echo
  echo "#### The window under Xvfb"
  wait_for_quiet
  # The demo build talks to a fixed loopback port; a namespace of its own
  # keeps it apart from tests that use the same port.
  ip netns del "$NS_UI" 2>/dev/null || true
  ip netns add "$NS_UI"
  ip netns exec "$NS_UI" ip link set lo up
  windows=()
  if [[ $WINE -eq 1 ]]; then
    # The prefix's server runs in the namespace too: wine makes a program's
    # sockets in its server's process.
    ip netns exec "$NS_UI" bash "$ROOT/scripts/windows/wine_prefix.sh" "$WINE_PREFIX" >/dev/null
    windows=(--windows-demo "$WINDOWS_BUILD/varnel-client-installer-demo.exe"
      --windows-bare "$WINDOWS_BUILD/bench/varnel_bench_bare_window.exe"
      --wine "$ROOT/scripts/windows/wine.sh" --launcher "$WINDOWS_BUILD/tests/varnel_appdata_launcher.exe"
      --wine-prefix "$WINE_PREFIX")
  fi
  ip netns exec "$NS_UI" "$BENCH" window --demo "$BUILD/varnel-client-installer-demo" \
    --bare "$BUILD/bench/varnel_bench_bare_window" --server "$BUILD/tools/content_server/content_server" \
    --work "$WORK/window" "${windows[@]}"
  if [[ $WINE -eq 1 ]]; then WINEPREFIX=$WINE_PREFIX "$WINESERVER" -k 2>/dev/null || true; fi
fi

if wanted fonts; then
  echo
  echo "#### Glyphs from the system's fonts"
  wait_for_quiet
  "$BENCH" fonts --runs 15
fi

if wanted records; then
  echo
  echo "#### Reading the records and extracting large entries"
  wait_for_quiet
  "$BENCH" records --work "$WORK/records"
  rm -rf "$WORK/records"
fi

echo
echo "-- load average at the end: $(load) (1 min)"
