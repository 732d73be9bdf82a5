#pragma once
// How large the installation's downloads may grow, so that no server can
// fill the player's disk.

#include <cstdint>

#include "http/size_limit.h"
#include "modpack/manifest.h"

namespace varnel {

struct DownloadBounds {
  // A pack holds its manifest and the override files (configuration, now
  // and then a resource pack or a world): from a few hundred KiB to a few
  // hundred MiB.
  std::uint64_t pack = std::uint64_t{1} << 30;
  // A file whose manifest entry declares no size: a mod, a resource pack or
  // a shader pack, of which the largest weigh a few hundred MiB.
  std::uint64_t undeclared_file = std::uint64_t{1} << 30;
};

SizeLimit pack_size_limit(const DownloadBounds& bounds);
// The manifest's "fileSize" where it declares one, else the bound for an
// undeclared file.
SizeLimit file_size_limit(const IndexFile& file, const DownloadBounds& bounds);

}  // namespace varnel
