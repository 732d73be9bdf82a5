#pragma once
// A stand-in for a Windows user's roaming application-data folder, with a
// Minecraft folder as the launcher leaves it after its first run.

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace varnel::e2e {

// What launcher_profiles.json holds before the installer runs: two profiles
// of the launcher's own, its settings and the format version.
extern const char* const launcher_profiles_before;
// What launcher_profiles_microsoft_store.json holds before: the profiles of
// the launcher that the Microsoft Store and the download page install.
extern const char* const launcher_profiles_microsoft_store_before;

// Which of the launcher's two profile files the Minecraft folder holds: the
// older launcher's, the current launcher's, or both (a player who moved).
enum class LauncherFiles { classic, microsoft_store, both };

// How the program under test names the sandbox's files: with this
// machine's paths, with Windows paths under wine (drive Z: is "/"), or with
// those of a network share under wine, \\localhost\Z$\… (a folder of the
// test prefix's dosdevices/unc that holds "/"), as a school's AppData.
enum class PathStyle { native, wine, wine_share };
// For test names and messages.
void PrintTo(PathStyle style, std::ostream* out);

// A path of this machine as a Windows program under wine sees it.
std::string wine_path(const std::filesystem::path& path);
// The same on the network share that holds "/".
std::string wine_share_path(const std::filesystem::path& path);

class Sandbox {
 public:
  // APPDATA at `user` inside a temporary folder: by default below a user
  // name outside ASCII, as many players' folders are.
  explicit Sandbox(PathStyle style = PathStyle::native, const std::filesystem::path& user = default_user);
  static const std::filesystem::path default_user;

  const std::filesystem::path& appdata() const { return appdata_; }
  // The temporary folder that holds it all.
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path minecraft_dir() const { return appdata() / ".minecraft"; }
  std::filesystem::path launcher_profiles() const { return minecraft_dir() / "launcher_profiles.json"; }
  std::filesystem::path launcher_profiles_microsoft_store() const {
    return minecraft_dir() / "launcher_profiles_microsoft_store.json";
  }
  // Replaces the launcher files with `files`, each with its content before.
  void set_launcher_files(LauncherFiles files);
  // The launcher files there are, with the content each held before.
  std::vector<std::pair<std::filesystem::path, std::string>> launcher_files_before() const;
  std::filesystem::path versions_dir() const { return minecraft_dir() / "versions"; }
  std::filesystem::path game_dir() const { return appdata() / "VarnelClient"; }
  std::filesystem::path state_dir() const { return game_dir() / ".varnelclient"; }

  // `path` as the program under test writes it.
  std::string as_seen_by_program(const std::filesystem::path& path) const;

 private:
  testing::TempDir folder_;
  PathStyle style_;
  std::filesystem::path appdata_;
  LauncherFiles launcher_files_ = LauncherFiles::classic;
};

}  // namespace varnel::e2e
