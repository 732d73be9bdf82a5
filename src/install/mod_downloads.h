#pragma once
// Downloads every kept manifest file into the game folder and proves each
// one against its SHA-512 digest.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "http/net_client.h"
#include "install/install_events.h"
#include "modpack/manifest.h"
#include "support/channel.h"

namespace varnel {

// Files in manifest order; stops at the first failure.
Status download_mods(const std::vector<const IndexFile*>& files, const std::filesystem::path& game_dir,
                     NetClient& client, const Sender<InstallEvent>& events);

// File `index` (1-based) of `count`: tries its addresses in order and checks
// the digest of what landed on disk. A wrong digest is final.
Status download_verified_file(const IndexFile& file, std::size_t index, std::size_t count,
                              const std::filesystem::path& game_dir, NetClient& client,
                              const Sender<InstallEvent>& events);

// The share of the whole download step done after `written` of `total`
// bytes of file `index`; computed in single precision.
float mod_progress(std::uint64_t written, std::uint64_t total, std::size_t index, std::size_t count);

}  // namespace varnel
