#pragma once
// How much room is left on the volume that holds a folder.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/error.h"

namespace varnel::platform {

struct VolumeSpace {
  // Bytes this user may still write there, a quota counted.
  std::uint64_t available = 0;
  // The volume as a player finds it: the drive ("C:") on Windows, the
  // folder the file system is mounted at elsewhere.
  std::string name;
};

// The volume of `folder`, an existing folder. Fails with the system's own
// description.
Result<VolumeSpace> volume_space(const std::filesystem::path& folder);

}  // namespace varnel::platform
