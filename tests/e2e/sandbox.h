#pragma once
// A stand-in for a Windows user's roaming application-data folder, with a
// Minecraft folder as the launcher leaves it after its first run.

#include <filesystem>

#include "support/temp_dir.h"

namespace varnel::e2e {

// What launcher_profiles.json holds before the installer runs: two profiles
// of the launcher's own, its settings and the format version.
extern const char* const launcher_profiles_before;

class Sandbox {
 public:
  Sandbox();
  // APPDATA at `below` inside the temporary folder, for a user's folder
  // such as Users/<name>/AppData/Roaming.
  explicit Sandbox(const std::filesystem::path& below);

  const std::filesystem::path& appdata() const { return appdata_; }
  std::filesystem::path minecraft_dir() const { return appdata() / ".minecraft"; }
  std::filesystem::path launcher_profiles() const { return minecraft_dir() / "launcher_profiles.json"; }
  std::filesystem::path versions_dir() const { return minecraft_dir() / "versions"; }
  std::filesystem::path game_dir() const { return appdata() / "VarnelClient"; }
  std::filesystem::path state_dir() const { return game_dir() / ".varnelclient"; }

 private:
  testing::TempDir folder_;
  std::filesystem::path appdata_ = folder_.path();
};

}  // namespace varnel::e2e
