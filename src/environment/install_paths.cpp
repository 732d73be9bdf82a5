#include "environment/install_paths.h"

#include "platform/platform.h"

namespace varnel {

InstallPaths derive_paths(const std::filesystem::path& minecraft_dir,
                          const std::filesystem::path& appdata_dir) {
  InstallPaths paths;
  paths.appdata_dir = appdata_dir;
  paths.minecraft_dir = minecraft_dir;
  paths.versions_dir = minecraft_dir / "versions";
  paths.launcher_profiles = minecraft_dir / launcher_profiles_name;
  paths.launcher_profiles_microsoft_store = minecraft_dir / microsoft_store_launcher_profiles_name;
  paths.game_dir = appdata_dir / "VarnelClient";
  paths.state_dir = paths.game_dir / state_folder_name;
  return paths;
}

std::array<std::filesystem::path, 2> launcher_profile_files(const InstallPaths& paths) {
  return {paths.launcher_profiles, paths.launcher_profiles_microsoft_store};
}

Result<InstallPaths> locate_minecraft() {
  auto appdata = platform::appdata_dir();
  if (!appdata) return fail(Text::appdata_missing);
  return derive_paths(*appdata / ".minecraft", *appdata);
}

}  // namespace varnel
