#pragma once
// The "Varnel Client" entry in the launcher's launcher_profiles.json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "environment/install_paths.h"
#include "support/error.h"

namespace varnel {

inline constexpr std::string_view launcher_profile_key = "ombrix-varnel-client";
inline constexpr std::string_view launcher_profile_java_args =
    "-Xmx4G -XX:+UseG1GC -XX:+UnlockExperimentalVMOptions -XX:G1NewSizePercent=20 -XX:MaxGCPauseMillis=50";

// Reads the file into the generic document model.
Result<nlohmann::json> read_launcher_profiles(const std::filesystem::path& file);

// Adds or replaces the entry; keeps its "created" text when it had one.
void upsert_profile(nlohmann::json& document, const std::string& game_dir, const std::string& version_id,
                    const std::string& icon_data_url, std::string_view java_args, const std::string& now);

// Writes the pretty form to "<target>.tmp" beside the target and renames it
// onto the target, so readers see the old or the new file, never a part.
// Whatever was at the temporary name is removed first, never followed or
// written through; a folder there fails. A symbolic link at the target
// stays, and the file it points to gets the new content (FileReplacement).
Status write_json_atomically(const std::filesystem::path& target, const nlohmann::json& document);

// "data:image/png;base64," + the built-in icon.
std::string profile_icon_data_url();

// Read, upsert, write back. A failed read comes wrapped under
// "Couldn't read launcher_profiles.json.".
Status register_launcher_profile(const InstallPaths& paths, const std::string& version_id);

}  // namespace varnel
