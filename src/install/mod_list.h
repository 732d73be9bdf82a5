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

// The previous installation as far as its mods go: the record, with the
// mods of a placement note that a cut-off run left added (sorted, without
// duplicates); the note alone without a record; nothing without either.
std::optional<Installed> previous_installation(std::optional<Installed> record,
                                               const std::optional<Installed>& note);

// The previous record's mods, in its order, that the new list lacks.
std::vector<std::string> stale_mods(const std::optional<Installed>& previous,
                                    const std::vector<std::string>& mods);

// Deletes each stale mod that is a mod jar and passes the path safety test;
// unsafe entries and anything but mod jars are passed over in silence.
// Gives the mods whose removal failed.
std::vector<std::string> remove_stale_mods(const std::vector<std::string>& stale,
                                           const std::filesystem::path& game_dir);

// The mods the new record lists: `mods` and the stale mods that could not be
// removed, so that the next run tries again; sorted, without duplicates.
std::vector<std::string> recorded_mods(std::vector<std::string> mods,
                                       const std::vector<std::string>& not_removed);

}  // namespace varnel
