#!/usr/bin/env bash
# Prepares a stand-in for a Windows user's roaming application-data folder
# (what APPDATA names), with a Minecraft folder as the official launcher
# leaves it after its first run: launcher_profiles.json with two profiles of
# the launcher's own, its settings and format version 3.
#
#   bash scripts/demo_sandbox.sh FOLDER [--fresh]
#
# FOLDER becomes APPDATA. An existing sandbox is kept (so that a second demo
# run finds the earlier installation and offers the update) unless --fresh
# is given, which removes it first. Prints the APPDATA folder.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 FOLDER [--fresh]" >&2
  exit 2
fi
appdata=$1
if [ "${2:-}" = "--fresh" ]; then
  rm -rf -- "$appdata"
fi

minecraft="$appdata/.minecraft"
mkdir -p "$minecraft"
if [ ! -f "$minecraft/launcher_profiles.json" ]; then
  cat > "$minecraft/launcher_profiles.json" <<'JSON'
{
  "profiles" : {
    "c3a2b1f0d4e5f60718293a4b5c6d7e8f" : {
      "created" : "1970-01-02T00:00:00.000Z",
      "icon" : "Grass",
      "lastUsed" : "2025-03-14T18:22:05.118Z",
      "lastVersionId" : "latest-release",
      "name" : "",
      "type" : "latest-release"
    },
    "9f8e7d6c5b4a39281706f5e4d3c2b1a0" : {
      "created" : "2024-11-02T09:41:13.552Z",
      "icon" : "Crafting_Table",
      "lastUsed" : "2025-01-20T20:01:44.003Z",
      "lastVersionId" : "latest-snapshot",
      "name" : "",
      "type" : "latest-snapshot"
    }
  },
  "settings" : {
    "crashAssistance" : true,
    "enableAdvanced" : false,
    "enableAnalytics" : true,
    "enableHistorical" : false,
    "enableReleases" : true,
    "enableSnapshots" : false,
    "keepLauncherOpen" : false,
    "profileSorting" : "ByLastPlayed",
    "showGameLog" : false,
    "showMenu" : false,
    "soundOn" : false
  },
  "version" : 3
}
JSON
fi
cd "$appdata" && pwd
