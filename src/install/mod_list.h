#pragma once
// Which mod jars an installation owns, and which of the previous ones go.

#include <optional>
#include <string>
#include <vector>

#include "install/installed.h"
#include "modpack/manifest.h"

namespace varnel {

// The kept manifest files that are mod jars (normalised) and the override
// mod jars, sorted by bytes, without duplicates.
std::vector<std::string> build_mod_list(const std::vector<const IndexFile*>& files,
                                        const std::vector<std::string>& override_jars);

// The previous record's mods, in its order, that the new list lacks.
std::vector<std::string> stale_mods(const std::optional<Installed>& previous,
                                    const std::vector<std::string>& mods);

// Deletes each stale mod that is a mod jar and passes the path safety test;
// failures, unsafe entries and anything but mod jars are passed over in
// silence.
void remove_stale_mods(const std::vector<std::string>& stale, const std::filesystem::path& game_dir);

}  // namespace varnel
