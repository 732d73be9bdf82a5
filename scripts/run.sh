#!/usr/bin/env bash
# Builds the installer and shows it at work: the demo build of the program,
# which talks to the project's local content server on 127.0.0.1, installs
# into a sandboxed APPDATA under build/demo-sandbox, never into the real
# ~/.minecraft.
#
#   bash scripts/run.sh [--fresh] [content server options]
#
# --fresh starts from an empty sandbox; without it a second run finds the
# earlier installation and offers "Update to …". Every other option goes to
# the content server, for example --pack-version 2 (a newer release of the
# pack), --slow (downloads slow enough to watch the progress bar) or
# --fault wrong-digest (a corrupted mod); see
# build/tools/content_server/content_server --help.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=()
server_options=()
for argument in "$@"; do
  if [ "$argument" = "--fresh" ]; then fresh=(--fresh); else server_options+=("$argument"); fi
done

bash scripts/setup.sh

echo "== building"
cmake -S . -B build -DVARNEL_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target varnel-client-installer varnel-client-installer-demo content_server

port=$(sed -n 's/^DEMO_SERVER_PORT:STRING=//p' build/CMakeCache.txt)
program=$PWD/build/varnel-client-installer-demo
server=$PWD/build/tools/content_server/content_server
appdata=$(bash scripts/demo_sandbox.sh build/demo-sandbox/AppData/Roaming "${fresh[@]}")
server_log=$PWD/build/demo-sandbox/content-server.log

echo "== starting the content server on 127.0.0.1:$port"
"$server" --port "$port" "${server_options[@]}" >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
for _ in $(seq 1 300); do
  if grep -q '^listening on ' "$server_log" 2>/dev/null; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$server_log" >&2
    echo "The content server did not start (is port $port in use?)." >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^listening on ' "$server_log" || { echo "The content server did not answer." >&2; exit 1; }

echo "== starting the installer with APPDATA=$appdata"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  APPDATA="$appdata" "$program"
else
  screenshot=$PWD/build/demo-sandbox/screenshot.png
  echo "There is no display (DISPLAY is empty): running the installer on a virtual one"
  echo "with xvfb-run and taking a screenshot of its window after a few seconds."
  # shellcheck disable=SC2016
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    APPDATA="$1" "$2" &
    program_pid=$!
    window=""
    for _ in $(seq 1 100); do
      window=$(xdotool search --name "^Varnel Client Installer\$" 2>/dev/null | head -n 1 || true)
      [ -n "$window" ] && break
      sleep 0.1
    done
    sleep 4
    if [ -n "$window" ]; then import -window "$window" "$3"; else import -window root "$3"; fi
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
  ' demo "$appdata" "$program" "$screenshot"
  echo "Screenshot of the window: $screenshot"
fi
stop_server

echo
echo "The installer used APPDATA=$appdata. Files there now:"
(cd "$appdata" && find . -type f | sed 's|^\./|  |' | sort)
echo "Content server log: $server_log"
