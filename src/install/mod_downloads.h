#pragma once
// Downloads every kept manifest file into the game folder and proves each
// one against its SHA-512 digest.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "http/net_client.h"
#include "install/download_bounds.h"
#include "install/install_events.h"
#include "modpack/manifest.h"
#include "platform/files.h"
#include "support/channel.h"
#include "support/digest.h"

namespace varnel {

// Files in manifest order; stops at the first failure.
Status download_mods(const std::vector<const IndexFile*>& files, const std::filesystem::path& game_dir,
                     StagingFolder& staging, NetClient& client, const Sender<InstallEvent>& events,
                     const DownloadBounds& bounds = {});

// File `index` (1-based) of `count`: tries its addresses in order, each
// into a new file in `staging`, checks the digest of what landed there and
// only then renames it into place. A body longer than the manifest's
// "fileSize" (or, without one, than `bounds` allow) fails its address as
// a failed connection does. A wrong digest is final, and so is a full disk. A failed,
// interrupted or corrupted download leaves the file at the target's path as
// it was. Each file is written out to the device as it is placed, without
// a flush of its own: the staging folder's one flush covers them all.
Status download_verified_file(const IndexFile& file, std::size_t index, std::size_t count,
                              const std::filesystem::path& game_dir, StagingFolder& staging,
                              NetClient& client, const Sender<InstallEvent>& events,
                              const DownloadBounds& bounds = {});

// The digest of a file that `staging` created, read through its folder.
Result<std::string> staged_file_digest(DigestKind kind, const StagingFolder& staging,
                                       const std::filesystem::path& staged);

// The share of the whole download step done after `written` of `total`
// bytes of file `index`; computed in single precision.
float mod_progress(std::uint64_t written, std::uint64_t total, std::size_t index, std::size_t count);

}  // namespace varnel
