#pragma once
// What one installation from a content server fetches: the catalog entry the
// window would preselect, the Fabric profile, the pack and its client mods.
// Both the installer and the curl reference work from the same plan.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "modpack/manifest.h"
#include "support/error.h"

namespace varnel::bench {

struct PackPlan {
  std::string base_url;
  std::string catalog_bytes;
  VersionEntry entry;
  std::string fabric_profile_url;
  // The client's files of the manifest, in manifest order.
  std::vector<IndexFile> mods;
  // Every request an installation makes: profile, pack and one per mod.
  std::size_t requests() const { return mods.size() + 2; }
  // Their addresses, in the installer's order.
  std::vector<std::string> urls() const;
};

// Fetches the catalog and the pack from `base_url` (the pack is kept in
// `scratch`) and reads the manifest. `ca_file` is for an HTTPS server with a
// test certificate; empty otherwise.
Result<PackPlan> plan_pack(const std::string& base_url, const std::filesystem::path& ca_file,
                           const std::filesystem::path& scratch);

// The first recommended entry, or the first one: what the window preselects.
const VersionEntry& preselected_entry(const Catalog& catalog);

}  // namespace varnel::bench
