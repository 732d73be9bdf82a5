#pragma once
// The folders and files of an installation, and where they come from.

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace varnel {

// The installer's own folder inside the game folder (`state_dir`).
inline constexpr std::string_view state_folder_name = ".varnelclient";
// The folder for temporary files inside the state folder, emptied by every
// installation.
inline constexpr std::string_view staging_folder_name = "staging";

struct InstallPaths {
  std::filesystem::path appdata_dir;
  std::filesystem::path minecraft_dir;
  std::filesystem::path versions_dir;
  std::filesystem::path launcher_profiles;
  std::filesystem::path game_dir;
  std::filesystem::path state_dir;

  friend bool operator==(const InstallPaths&, const InstallPaths&) = default;
};

// The paths for a Minecraft folder; the game and state folders always stay
// below `appdata_dir`. Touches nothing on disk.
InstallPaths derive_paths(const std::filesystem::path& minecraft_dir,
                          const std::filesystem::path& appdata_dir);

// The paths for the default Minecraft folder, APPDATA\.minecraft.
Result<InstallPaths> locate_minecraft();

}  // namespace varnel
