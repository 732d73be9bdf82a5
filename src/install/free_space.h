#pragma once
// Room on the game folder's volume: checked before an installation changes
// anything there, and named when a write finds the volume full anyway.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel {

// A size as a player reads it, rounded up so that freeing that much is
// enough: "1 MB", "230 MB", "1.3 GB", in the binary units that Windows
// Explorer names KB, MB and GB.
std::string space_text(std::uint64_t bytes);

// One file an installation writes: its size, and the size of the file it
// replaces (0 for a new one), which goes only once the new one is whole.
struct PlannedWrite {
  std::uint64_t bytes = 0;
  std::uint64_t replaced = 0;
};

// The most the volume holds beyond what it holds now at any moment while
// `writes` are made in order, each file counted in whole 4 KiB blocks, as
// NTFS and ext4 allocate them.
std::uint64_t space_needed(const std::vector<PlannedWrite>& writes);

// The size of the regular file at `path`; 0 for anything else or nothing.
std::uint64_t existing_file_size(const std::filesystem::path& path);

// Fails with Text::not_enough_space (the volume, the space to free) when `needed` bytes are more than the
// volume of `folder` has free. A volume whose room cannot be read passes:
// the writes will tell.
Status check_free_space(const std::filesystem::path& folder, std::uint64_t needed);

// `error`, a full disk, under Text::disk_full naming the volume of
// `folder`.
Error name_full_disk(Error error, const std::filesystem::path& folder);

}  // namespace varnel
