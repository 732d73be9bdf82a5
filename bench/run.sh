#!/usr/bin/env bash
# Runs every benchmark of the installer and prints each figure beside its
# target. Needs root (network namespaces, TUN devices), curl, the coreutils
# digest tools, openssl, unzip, Xvfb and xdotool. Not part of the test suite.
#
#   bench/run.sh [--wait-quiet MINUTES] [--only loopback|latency|window|fonts|records]...
#
# Figures are only meaningful on a quiet machine: with --wait-quiet the
# script waits (up to MINUTES) for a one-minute load average below 1 before
# each scenario. Everything printed also goes to $BUILD/bench-results.txt.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_BENCH_BUILD:-$ROOT/build-bench}
WORK=$BUILD/bench-work
RESULTS=$BUILD/bench-results.txt
# The content server the figures come from. The default is the project's
# content server built with the benchmark's own entry point, which can listen
# on the namespace address, speak TLS, and keep connections open as a real
# content server does (see bench/README.md).
SERVER=${VARNEL_BENCH_SERVER:-$BUILD/bench/varnel_bench_content_server}
SERVER_TUNING=(--keep-alive-max 1000 --tcp-nodelay)

# The latency scenario's private /30; it exists only between this machine's
# root namespace and the benchmark's own namespace.
NS=varnel-bench
NS_UI=varnel-bench-ui
LINK_ROOT=vbench0
LINK_NS=vbench1
ADDR_ROOT=10.213.77.1
ADDR_NS=10.213.77.2
ONE_WAY_DELAY_MS=10

WAIT_QUIET=0
ONLY=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --wait-quiet) WAIT_QUIET=$2; shift 2 ;;
    --only) ONLY+=("$2"); shift 2 ;;
    *) echo "usage: bench/run.sh [--wait-quiet MINUTES] [--only loopback|latency|window|fonts|records]..." >&2; exit 2 ;;
  esac
done
wanted() { [[ ${#ONLY[@]} -eq 0 ]] || [[ " ${ONLY[*]} " == *" $1 "* ]]; }

if [[ $(id -u) -ne 0 ]]; then
  echo "bench/run.sh needs root for its network namespaces and TUN devices" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target varnel_bench varnel_bench_content_server varnel_delay_link \
  content_server varnel-client-installer-demo >/dev/null
BENCH=$BUILD/bench/varnel_bench

STARTED=()
cleanup() {
  for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${STARTED[@]}"; do wait "$pid" 2>/dev/null || true; done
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
  "$@" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  STARTED+=("$SERVER_PID")
  for _ in $(seq 600); do
    if grep -q '^listening on ' "$WORK/server.log"; then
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
echo "server: $SERVER ${SERVER_TUNING[*]}"
echo "reference: curl $(curl --version | head -1 | cut -d' ' -f2), one process per pack, then sha1sum/sha512sum"

# name, mods, size of each, runs, extra options of the benchmark
PACKS=(
  "20 x 100 KiB|20|102400|5|"
  "200 x 500 KiB|200|512000|5|"
  "5 x 200 MiB|5|209715200|3|--rss-target-mib 40"
)

if wanted loopback; then
  echo
  echo "#### Throughput and memory on loopback"
  for pack in "${PACKS[@]}"; do
    IFS='|' read -r label mods size runs extra <<<"$pack"
    wait_for_quiet
    start_server "$SERVER" --port 0 --mods "$mods" --mod-size "$size" "${SERVER_TUNING[@]}"
    # shellcheck disable=SC2086
    "$BENCH" throughput --server "$SERVER_URL" --label "$label" --runs "$runs" --work "$WORK/throughput" $extra
    stop_server
  done
  # The project's content server as it is, for comparison: cpp-httplib's
  # defaults close each connection after five requests and leave Nagle's
  # algorithm on.
  wait_for_quiet
  start_server "$BUILD/tools/content_server/content_server" --port 0 --mods 200 --mod-size 512000
  "$BENCH" throughput --server "$SERVER_URL" --label "200 x 500 KiB, tools/content_server as built" \
    --runs 3 --work "$WORK/throughput"
  stop_server
fi

if wanted latency; then
  echo
  echo "#### 200 x 500 KiB over a path with $((2 * ONE_WAY_DELAY_MS)) ms round trip"
  ip netns del "$NS" 2>/dev/null || true
  ip netns add "$NS"
  ip netns exec "$NS" ip link set lo up
  "$BUILD/bench/varnel_delay_link" --devices "$LINK_ROOT" "$LINK_NS" --delay-ms "$ONE_WAY_DELAY_MS" \
    --counts "$WORK/link.counts" >"$WORK/link.log" 2>&1 &
  STARTED+=($!)
  for _ in $(seq 50); do grep -q ready "$WORK/link.log" && break; sleep 0.1; done
  ip link set "$LINK_NS" netns "$NS"
  ip addr add "$ADDR_ROOT/30" dev "$LINK_ROOT"
  ip link set "$LINK_ROOT" up
  ip netns exec "$NS" ip addr add "$ADDR_NS/30" dev "$LINK_NS"
  ip netns exec "$NS" ip link set "$LINK_NS" up

  mkdir -p "$WORK/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=varnel-bench" -addext "subjectAltName=IP:$ADDR_NS" \
    -keyout "$WORK/tls/key.pem" -out "$WORK/tls/cert.pem" 2>/dev/null

  latency_run() {  # label, then server options; BASELINE_MS if set
    local label=$1
    shift
    wait_for_quiet
    start_server ip netns exec "$NS" "$SERVER" --host "$ADDR_NS" --port 0 --mods 200 --mod-size 512000 "$@"
    local ca=()
    [[ $SERVER_URL == https://* ]] && ca=(--ca "$WORK/tls/cert.pem")
    local baseline=()
    [[ -n ${BASELINE_MS:-} ]] && baseline=(--path-per-request-ms "$BASELINE_MS")
    "$BENCH" throughput --server "$SERVER_URL" --label "$label" --runs 3 --work "$WORK/latency" \
      --link-counts "$WORK/link.counts" --rtt-ms $((2 * ONE_WAY_DELAY_MS)) "${ca[@]}" "${baseline[@]}" |
      tee "$WORK/latency.out"
    stop_server
  }
  TLS=(--tls-cert "$WORK/tls/cert.pem" --tls-key "$WORK/tls/key.pem")
  # The system's default congestion control, BBR, paces each response at its
  # estimate of the bandwidth, which short responses never raise (see
  # bench/README.md); CUBIC sends the whole window at once.
  latency_run "HTTP, 20 ms RTT, sender CUBIC" "${SERVER_TUNING[@]}" --congestion-control cubic
  latency_run "HTTPS, 20 ms RTT, sender CUBIC" "${SERVER_TUNING[@]}" --congestion-control cubic "${TLS[@]}"
  latency_run "HTTP, 20 ms RTT, sender BBR" "${SERVER_TUNING[@]}"
  # As the project's content server runs: BBR, five requests per connection,
  # Nagle's algorithm on. Those settings slow down the path itself, so the
  # time per request is held against what the same path gave with BBR and
  # reused connections in the run above.
  BASELINE_MS=$(sed -n 's/^RESULT .*path_per_request_ms=\([0-9.]*\).*/\1/p' "$WORK/latency.out")
  latency_run "HTTP, 20 ms RTT, content server's own settings"
  latency_run "HTTPS, 20 ms RTT, content server's own settings" "${TLS[@]}"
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
  ip netns exec "$NS_UI" "$BENCH" window --demo "$BUILD/varnel-client-installer-demo" \
    --server "$BUILD/tools/content_server/content_server" --work "$WORK/window"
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
