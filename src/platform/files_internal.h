#pragma once
// What the two systems' file layers share, below the interface of files.h.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/error.h"

namespace varnel::files_internal {

// ".varnel-" + 16 random hexadecimal digits + ".tmp": short, so that it fits
// beside a file whose own name has the longest length a system allows.
std::string unique_temporary_name();

enum class Renamed { done, other_volume };
// Renames `from` onto `to`, replacing what is there; other_volume when the
// system cannot rename between their two folders. `write_through` asks
// Windows not to return before the move is on the disk (for a file that
// has its own flush); a file of a set was flushed with the set.
Result<Renamed> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool write_through);

// The one flush of a staging folder (its open handle): everything written
// into it, and renamed out of it since, reaches the disk.
Status flush_staged_files(std::intptr_t staging_folder);

}  // namespace varnel::files_internal
