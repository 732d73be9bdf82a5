#pragma once
// The pack's two override trees, "overrides/" and "client-overrides/", which
// both land in the game folder: the mod jars they hold, and their copying.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modpack/modpack_archive.h"
#include "platform/files.h"
#include "support/error.h"

namespace varnel {

// The entry's place below the game folder (normalised, without the tree
// prefix), or nothing when the entry is in neither tree. Empty for the entry
// of a tree's own folder.
std::optional<std::string> override_relative_path(std::string_view entry_name);

// The override paths that are mod jars, in directory order, duplicates kept.
// Tests every path the extraction would write and fails for the first unsafe
// one, and opens every entry of the archive, so any entry that cannot be
// opened (encrypted, unsupported method) fails here too: all before anything
// is deleted or downloaded.
Result<std::vector<std::string>> override_mod_jars(ModpackArchive& archive);

// A file that extract_overrides would write: its place below the game
// folder and the size the archive states for it.
struct OverrideWrite {
  std::string path;
  std::uint64_t size = 0;
};

// The files of both trees that extract_overrides would write into
// `game_dir` now: every mod jar, and every other file where nothing exists
// yet. Fails as override_mod_jars does.
Result<std::vector<OverrideWrite>> planned_override_writes(ModpackArchive& archive,
                                                           const std::filesystem::path& game_dir);

// Copies both trees into `game_dir` in directory order. Folder entries are
// created; mod jars replace what is there (the last of a path wins); any
// other file is written only where nothing exists yet (the first wins).
// The files are written as one ReplacementSet through `staging`, in pieces
// of constant size: all reach the disk with one flush, then each is renamed
// into place, so each is absent or whole at every moment. A failure before
// the renames (an unsafe path, a damaged entry, a full disk) leaves every
// file as it was; only folders may have been created.
Status extract_overrides(ModpackArchive& archive, const std::filesystem::path& game_dir,
                         StagingFolder& staging);

}  // namespace varnel
