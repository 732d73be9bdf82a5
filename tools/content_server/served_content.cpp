#include "served_content.h"

#include <nlohmann/json.hpp>

#include "platform/sha_digest.h"
#include "zip_writer.h"

namespace varnel::content_server {
namespace {

using nlohmann::ordered_json;

std::string pack_path(const PackRelease& release, const MinecraftVersion& minecraft) {
  return "/modpacks/varnel-client/" + release.modpack_version + "/varnel-client-" + release.modpack_version +
         "-mc" + minecraft.mc_version + ".mrpack";
}

ordered_json manifest_file(const ServedMod& mod, const ModDescription& description,
                           const ServerOptions& options, const std::string& base_url) {
  ordered_json file;
  file["path"] = "mods/" + mod.file_name;
  file["hashes"] = {{"sha1", mod.digests.sha1}, {"sha512", mod.digests.sha512}};
  if (description.client_env) {
    file["env"] = {{"client", *description.client_env}, {"server", "required"}};
  }
  const std::string& mods_url = options.mods_url.empty() ? base_url : options.mods_url;
  ordered_json downloads = ordered_json::array();
  if (options.missing_first_url) downloads.push_back(mods_url + "/offline-mirror/mods/" + mod.file_name);
  downloads.push_back(mods_url + "/mods/" + mod.file_name);
  file["downloads"] = downloads;
  file["fileSize"] = mod.size;
  return file;
}

std::string manifest_json(const PackDescription& description, const PackRelease& release,
                          const MinecraftVersion& minecraft, const ServedContent& content,
                          const ServerOptions& options, const std::string& base_url) {
  ordered_json manifest;
  manifest["formatVersion"] = 1;
  manifest["game"] = "minecraft";
  manifest["versionId"] = release.modpack_version;
  manifest["name"] = "Varnel Client";
  manifest["summary"] = "A light, fast Fabric client with sensible defaults.";
  manifest["files"] = ordered_json::array();
  for (std::size_t index : release.mods) {
    const ModDescription& mod = description.mods[index];
    manifest["files"].push_back(manifest_file(content.mods.at(mod.file_name), mod, options, base_url));
  }
  manifest["dependencies"] = {{"minecraft", minecraft.mc_version},
                              {"fabric-loader", minecraft.loader_version}};
  return manifest.dump(2);
}

// The override trees: a config file and a branding mod for every side, the
// game options for the client only, and a server file the client must skip.
Result<std::string> build_pack(const PackDescription& description, const PackRelease& release,
                               const MinecraftVersion& minecraft, const ServedContent& content,
                               const ServerOptions& options, const std::string& base_url) {
  std::vector<ZipEntry> entries = {
      {"modrinth.index.json", manifest_json(description, release, minecraft, content, options, base_url)},
      {"overrides/"},
      {"overrides/config/"},
      {"overrides/config/varnel-client.toml", release.client_config},
      {"overrides/mods/"},
      {"overrides/mods/varnel-branding-" + release.modpack_version + ".jar",
       generated_content(seed_of("varnel-branding-" + release.modpack_version), 12'000)},
      {"client-overrides/"},
      {"client-overrides/options.txt",
       "version:3955\nfov:0.25\nrenderDistance:12\nguiScale:3\nlang:en_us\nkey_key.zoom:key.keyboard.c\n"},
      {"server-overrides/server.properties", "motd=Varnel Client\nview-distance=10\n"},
  };
  if (options.no_override_mods) {
    std::erase_if(entries, [](const ZipEntry& entry) { return entry.name.starts_with("overrides/mods/"); });
  }
  // Spread over folders of a hundred, as packs ship them.
  for (std::size_t i = 0; i < options.override_files; ++i) {
    std::string name =
        "overrides/config/generated-" + std::to_string(i / 100) + "/file-" + std::to_string(i) + ".txt";
    entries.push_back({name, generated_content(seed_of(name), 1024 + (i * 977) % 3073)});
  }
  return write_zip(entries);
}

// "Recommended", "for older worlds" and "older version" in three scripts
// that the window's own fonts lack.
std::string cjk_label(const MinecraftVersion& minecraft, std::size_t index) {
  static const char* const endings[] = {" — 推荐版本", " — 古いワールド向け", " — 이전 버전"};
  return "Minecraft " + minecraft.mc_version + endings[index % std::size(endings)];
}

std::string catalog_json(const PackDescription& description, const PackRelease& release,
                         const ServedContent& content, const ServerOptions& options,
                         const std::string& base_url) {
  ordered_json catalog;
  catalog["client"] = "varnel-client";
  catalog["versions"] = ordered_json::array();
  for (std::size_t index = 0; index < description.minecraft_versions.size(); ++index) {
    const MinecraftVersion& minecraft = description.minecraft_versions[index];
    std::string path = pack_path(release, minecraft);
    ordered_json entry;
    entry["mc_version"] = minecraft.mc_version;
    entry["label"] = options.cjk_labels ? cjk_label(minecraft, index) : minecraft.label;
    entry["modpack_version"] = release.modpack_version;
    entry["loader"] = "fabric";
    entry["loader_version"] = minecraft.loader_version;
    entry["mrpack_url"] = base_url + path;
    entry["mrpack_sha1"] = digest_hex(DigestKind::sha1, content.packs.at(path));
    if (minecraft.recommended) entry["recommended"] = true;
    catalog["versions"].push_back(entry);
  }
  return catalog.dump(2);
}

}  // namespace

Result<ServedContent> generate_content(const PackDescription& description, const ServerOptions& options,
                                       const std::string& base_url) {
  ServedContent content;
  // The corrupted mod sits in the middle, so a few mods are in place before
  // the installation fails.
  std::size_t corrupted_index = description.mods.size() / 2;
  for (std::size_t i = 0; i < description.mods.size(); ++i) {
    const ModDescription& mod = description.mods[i];
    std::uint64_t seed = seed_of(mod.file_name);
    content.mods[mod.file_name] = {mod.file_name, mod.size, seed, generated_digests(seed, mod.size),
                                   options.wrong_digest && i == corrupted_index};
  }
  for (const PackRelease& release : description.releases) {
    for (const MinecraftVersion& minecraft : description.minecraft_versions) {
      auto pack = build_pack(description, release, minecraft, content, options, base_url);
      if (!pack)
        return fail(std::move(pack.error()).wrap("building the " + release.modpack_version + " pack"));
      content.packs[pack_path(release, minecraft)] = std::move(*pack);
    }
    content.catalogs.push_back(catalog_json(description, release, content, options, base_url));
  }
  for (const MinecraftVersion& minecraft : description.minecraft_versions) {
    content.fabric_profiles[minecraft.mc_version + "/" + minecraft.loader_version] =
        fabric_profile_json(minecraft.mc_version, minecraft.loader_version);
  }
  return content;
}

std::string fabric_profile_json(const std::string& mc_version, const std::string& loader_version) {
  const std::string maven = "https://maven.fabricmc.net/";
  ordered_json profile;
  profile["id"] = "fabric-loader-" + loader_version + "-" + mc_version;
  profile["inheritsFrom"] = mc_version;
  profile["releaseTime"] = "2025-01-01T00:00:00+0000";
  profile["time"] = "2025-01-01T00:00:00+0000";
  profile["type"] = "release";
  profile["mainClass"] = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  profile["arguments"] = {{"game", ordered_json::array()},
                          {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}};
  ordered_json libraries = ordered_json::array();
  for (const char* library : {"org.ow2.asm:asm:9.7.1", "org.ow2.asm:asm-analysis:9.7.1",
                              "org.ow2.asm:asm-commons:9.7.1", "org.ow2.asm:asm-tree:9.7.1",
                              "org.ow2.asm:asm-util:9.7.1", "net.fabricmc:sponge-mixin:0.15.4+mixin.0.8.7"}) {
    libraries.push_back({{"name", library}, {"url", maven}});
  }
  libraries.push_back({{"name", "net.fabricmc:intermediary:" + mc_version}, {"url", maven}});
  libraries.push_back({{"name", "net.fabricmc:fabric-loader:" + loader_version}, {"url", maven}});
  profile["libraries"] = libraries;
  return profile.dump();
}

}  // namespace varnel::content_server
