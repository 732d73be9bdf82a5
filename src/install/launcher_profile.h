#pragma once
// The "Varnel Client" entry in the launcher's launcher_profiles.json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "environment/install_paths.h"
#include "support/error.h"

namespace varnel {

inline constexpr std::string_view launcher_profile_key = "ombrix-varnel-client";
inline constexpr std::string_view launcher_profile_java_args =
    "-Xmx4G -XX:+UseG1GC -XX:+UnlockExperimentalVMOptions -XX:G1NewSizePercent=20 -XX:MaxGCPauseMillis=50";

// Reads the file into the generic document model. A parse failure names the
// file: "<file name> is not valid JSON".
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

// The launcher profile files that a run registers in, judged before the
// run changes anything: each file that exists is read and parsed, and a
// failure comes wrapped under "Couldn't read <file name>.", as at the
// registration. Where both exist and one of them is damaged, the other
// alone: the current launcher never repairs the older launcher's file, and
// a player with such a file could otherwise never install. Fails with the
// first damaged file's failure when no file can be registered in, and as
// the folder check does when neither file exists.
Result<std::vector<std::filesystem::path>> launcher_files_to_register(const InstallPaths& paths);

// Read, upsert, write back, for each of `files` that still exists, in their
// order; a missing one is never created. A failed read comes wrapped under
// "Couldn't read <file name>.". The first failure ends the registration: a
// file already written keeps its new entry, which the launcher reads as it
// is, and the next run writes both again. With none of them there (deleted
// since the folder was checked) it fails as the folder check does.
Status register_launcher_profile(const InstallPaths& paths, std::span<const std::filesystem::path> files,
                                 const std::string& version_id);

// The same for every launcher profile file, launcher_profiles.json first.
Status register_launcher_profile(const InstallPaths& paths, const std::string& version_id);

}  // namespace varnel
