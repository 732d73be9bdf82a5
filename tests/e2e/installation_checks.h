#pragma once
// What a finished installation must have left on disk, compared with what
// the content server offered.

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "e2e/content_server_process.h"
#include "e2e/sandbox.h"

namespace varnel::e2e {

// One catalog entry with its pack, as the server serves them.
struct ServedRelease {
  nlohmann::json entry;
  std::string pack;
  nlohmann::json manifest;
  // Archive entry name → content, for the files of the archive.
  std::map<std::string, std::string> files;

  std::string fabric_version_id() const;
  // The manifest paths a client installs, and those it must skip.
  std::set<std::string> client_paths() const;
  std::set<std::string> skipped_paths() const;
  // The override trees' mod jars, relative to the game folder.
  std::set<std::string> override_mods() const;
};

// The catalog's entry for the Minecraft version `minecraft` (by default the
// recommended one) and its pack.
ServedRelease served_release(const ContentServerProcess& server, const std::string& minecraft = "");

// Files of the game folder that the player made or changed, relative to it.
struct PlayerFiles {
  // Override files the player edited: left alone, so not compared.
  std::set<std::string> edited{};
  // Files the player added, such as a mod of their own: kept.
  std::set<std::string> added{};
};

// Checks (with GoogleTest expectations) every file that installing
// `release` writes, and that nothing else is in the game folder and the
// Minecraft folder.
void expect_installed(const Sandbox& sandbox, const ContentServerProcess& server,
                      const ServedRelease& release, const PlayerFiles& player = {});

// A parsed launcher profile file, by default launcher_profiles.json.
nlohmann::json launcher_profiles(const Sandbox& sandbox, const std::filesystem::path& file = {});

}  // namespace varnel::e2e
