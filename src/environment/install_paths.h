#pragma once
// The folders and files of an installation, and where they come from.

#include <array>
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace varnel {

// The installer's own folder inside the game folder (`state_dir`).
inline constexpr std::string_view state_folder_name = ".varnelclient";
// The folder for temporary files inside the state folder, emptied by every
// installation.
inline constexpr std::string_view staging_folder_name = "staging";

// The two profile files of the official launcher. The launcher that the
// Microsoft Store and the download page install keeps its profiles in the
// second one; players who moved from the older launcher may have both.
inline constexpr std::string_view launcher_profiles_name = "launcher_profiles.json";
inline constexpr std::string_view microsoft_store_launcher_profiles_name =
    "launcher_profiles_microsoft_store.json";

struct InstallPaths {
  std::filesystem::path appdata_dir;
  std::filesystem::path minecraft_dir;
  std::filesystem::path versions_dir;
  std::filesystem::path launcher_profiles;
  std::filesystem::path launcher_profiles_microsoft_store;
  std::filesystem::path game_dir;
  std::filesystem::path state_dir;

  friend bool operator==(const InstallPaths&, const InstallPaths&) = default;
};

// Both launcher profile files, in the order an installation writes them.
std::array<std::filesystem::path, 2> launcher_profile_files(const InstallPaths& paths);

// The paths for a Minecraft folder; the game and state folders always stay
// below `appdata_dir`. Touches nothing on disk.
InstallPaths derive_paths(const std::filesystem::path& minecraft_dir,
                          const std::filesystem::path& appdata_dir);

// The paths for the default Minecraft folder, APPDATA\.minecraft.
Result<InstallPaths> locate_minecraft();

}  // namespace varnel
