#include "environment/readiness.h"

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "support/ascii_text.h"

namespace varnel {

bool is_launcher_profiles_file(const std::filesystem::path& file) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(file, ignored);
}

bool launcher_was_run(const InstallPaths& paths) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(paths.minecraft_dir, ignored)) return false;
  return std::ranges::any_of(launcher_profile_files(paths), is_launcher_profiles_file);
}

bool is_launcher_process_name(std::string_view name) {
  return equal_ignoring_case(name, "minecraft.exe") || equal_ignoring_case(name, "minecraftlauncher.exe");
}

bool is_launcher_running() {
  for (const auto& name : platform::running_process_names()) {
    if (is_launcher_process_name(name)) return true;
  }
  return false;
}

std::optional<WindowText> readiness_warning(const InstallPaths& paths) {
  if (!launcher_was_run(paths)) return Text::launcher_never_run;
  if (is_launcher_running()) return Text::launcher_running;
  return std::nullopt;
}

}  // namespace varnel
