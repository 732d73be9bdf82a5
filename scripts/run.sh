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
  shots=$PWD/build/demo-sandbox
  echo "There is no display (DISPLAY is empty): running the installer on a virtual one"
  echo "with xvfb-run, taking a screenshot of its window, pressing its action button and"
  echo "taking another screenshot when the installation has ended."
  # shellcheck disable=SC2016
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    appdata=$1 program=$2 shots=$3
    APPDATA="$appdata" "$program" &
    program_pid=$!
    window=""
    for _ in $(seq 1 100); do
      # By the process, not the title, which is in the player'"'"'s language.
      window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1 || true)
      [ -n "$window" ] && break
      sleep 0.1
    done
    if [ -z "$window" ]; then
      echo "The window did not appear." >&2
      kill "$program_pid"
      exit 1
    fi
    sleep 4
    import -window "$window" "$shots/screenshot.png"
    echo "Screenshot of the window: $shots/screenshot.png"
    # The action button is the lowest thing drawn in the colour of a button
    # at rest (ImGui dark style over the window background) above the
    # footer, whose links have a few pixels of that colour too.
    lowest=$(convert "$shots/screenshot.png" txt:- | grep -i "#23456D" | cut -d: -f1 |
      awk -F, "\$2 < 340" | tail -n 1 || true)
    if [ -n "$lowest" ]; then
      x=$(( ${lowest%,*} - 6 )) y=$(( ${lowest#*,} - 4 ))
      xdotool mousemove --window "$window" "$x" "$y" sleep 0.3 click 1
      state="$appdata/VarnelClient/.varnelclient"
      for _ in $(seq 1 300); do
        [ -f "$state/installed.json" ] || [ -f "$state/install.log" ] && break
        sleep 0.2
      done
      sleep 1
      import -window "$window" "$shots/screenshot-after.png"
      echo "Screenshot after pressing the button: $shots/screenshot-after.png"
    fi
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
  ' demo "$appdata" "$program" "$shots"
fi
stop_server

echo
echo "The installer used APPDATA=$appdata. Files there now:"
(cd "$appdata" && find . -type f | sed 's|^\./|  |' | sort)
echo "Content server log: $server_log"
