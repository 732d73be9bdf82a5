#pragma once
// Whether a Minecraft folder is ready for an installation.

#include <optional>
#include <string_view>

#include "environment/install_paths.h"
#include "support/window_texts.h"

namespace varnel {

// A launcher profile file that is there to be edited: an existing regular
// file (a link to one counts). A path that cannot be examined counts as absent.
bool is_launcher_profiles_file(const std::filesystem::path& file);

// The Minecraft folder exists and holds at least one of the two launcher
// profile files.
bool launcher_was_run(const InstallPaths& paths);

// True when `name` is one of the launcher's executable names, compared as a
// whole and ignoring the case of ASCII letters.
bool is_launcher_process_name(std::string_view name);

// Looks at the processes running now.
bool is_launcher_running();

// A warning (Text::launcher_never_run, Text::launcher_running), or nothing
// when the folder is ready. Never fails.
std::optional<WindowText> readiness_warning(const InstallPaths& paths);

}  // namespace varnel
