#include "pack_plan.h"

#include <algorithm>

#include "http/http_net_client.h"
#include "install/download_bounds.h"
#include "modpack/modpack_archive.h"
#include "platform/files.h"

namespace varnel::bench {

const VersionEntry& preselected_entry(const Catalog& catalog) {
  auto recommended = std::find_if(catalog.versions.begin(), catalog.versions.end(),
                                  [](const VersionEntry& entry) { return entry.recommended; });
  return recommended != catalog.versions.end() ? *recommended : catalog.versions.front();
}

std::vector<std::string> PackPlan::urls() const {
  std::vector<std::string> all = {fabric_profile_url, entry.mrpack_url};
  for (const IndexFile& mod : mods) all.push_back(mod.downloads.front());
  return all;
}

Result<PackPlan> plan_pack(const std::string& base_url, const std::filesystem::path& ca_file,
                           const std::filesystem::path& scratch) {
  auto client = build_http_client({.fabric_meta_url = base_url, .test_ca_file = ca_file});
  if (!client) return fail(client.error());
  auto catalog_bytes = (*client)->fetch_bytes(base_url + std::string(catalog_path),
                                              SizeLimit::most(catalog_size_limit, "an installer catalog"));
  if (!catalog_bytes) return fail(std::move(catalog_bytes.error()).wrap("fetching the catalog"));
  auto catalog = parse_catalog(*catalog_bytes);
  if (!catalog) return fail(std::move(catalog.error()).wrap("reading the catalog"));
  if (catalog->versions.empty()) return fail("the catalog lists no version");

  PackPlan plan;
  plan.base_url = base_url;
  plan.catalog_bytes = *catalog_bytes;
  plan.entry = preselected_entry(*catalog);
  plan.fabric_profile_url = base_url + "/v2/versions/loader/" + plan.entry.mc_version + "/" +
                            plan.entry.loader_version + "/profile/json";

  std::filesystem::path pack_file = scratch / "plan.mrpack";
  if (auto made = create_folders(scratch); !made) return fail(made.error());
  auto pack_writer = FileWriter::create(pack_file);
  if (!pack_writer) return fail(pack_writer.error());
  Status fetched = (*client)->download_to_file(plan.entry.mrpack_url, *pack_writer, pack_size_limit({}), {});
  if (fetched) fetched = pack_writer->close();
  if (!fetched) return fail(std::move(fetched.error()).wrap("fetching the pack"));
  auto archive = open_modpack(pack_file);
  if (!archive) return fail(archive.error());
  auto manifest = read_manifest(*archive);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail("the pack has no manifest");
  auto index = parse_manifest(**manifest);
  if (!index) return fail(index.error());
  for (const IndexFile* file : client_files(*index)) {
    if (file->downloads.empty()) return fail("a mod without address: " + file->path);
    plan.mods.push_back(*file);
  }
  return plan;
}

}  // namespace varnel::bench
