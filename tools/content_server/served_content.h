#pragma once
// Everything the server answers with, generated once at start from the pack
// description for one base address.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generated_bytes.h"
#include "pack_description.h"
#include "server_options.h"
#include "support/error.h"

namespace varnel::content_server {

inline constexpr const char* catalog_path = "/modpacks/varnel-client/installer-catalog.json";

struct ServedMod {
  std::string file_name;
  std::uint64_t size = 0;
  std::uint64_t seed = 0;
  ContentDigests digests;
  // Served with one byte changed, so the download fails its SHA-512 check.
  bool corrupted = false;
};

struct ServedContent {
  // One catalog per release of the pack (index 0 is release 1).
  std::vector<std::string> catalogs;
  // URL path → .mrpack bytes, for every release and Minecraft version.
  std::map<std::string, std::string> packs;
  // File name below /mods/ → the mod.
  std::map<std::string, ServedMod> mods;
  // "mc_version/loader_version" → the Fabric version profile.
  std::map<std::string, std::string> fabric_profiles;
};

// Generates the packs and catalogs; mod contents are only described, they
// are produced per request. `base_url` is the address the catalog names
// for the packs (and, unless the options say otherwise, the mods).
Result<ServedContent> generate_content(const PackDescription& description, const ServerOptions& options,
                                       const std::string& base_url);

// A version profile as the Fabric metadata service answers it.
std::string fabric_profile_json(const std::string& mc_version, const std::string& loader_version);

}  // namespace varnel::content_server
