#pragma once
// The Fabric loader's version profile in the launcher's versions folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "support/error.h"

namespace varnel {

// "fabric-loader-" + loader version + "-" + Minecraft version.
std::string fabric_version_id(std::string_view loader_version, std::string_view mc_version);

// Writes the fetched profile unchanged to versions_dir\<id>\<id>.json and
// returns that path. Its temporary file lies in `staging` when one is given
// (a rename reaches the target from there, or the file goes through a
// uniquely named one beside it), otherwise uniquely named beside it.
Result<std::filesystem::path> install_fabric_profile(const std::filesystem::path& versions_dir,
                                                     const std::string& version_id, std::string_view profile,
                                                     StagingFolder* staging = nullptr);

}  // namespace varnel
