#include "e2e/installation_checks.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <stdexcept>

#include "platform/sha_digest.h"
#include "support/temp_dir.h"

namespace varnel::e2e {
namespace {

using testing::read_text;

std::map<std::string, std::string> archive_files(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    throw std::runtime_error("the served pack is not a ZIP archive");
  }
  std::map<std::string, std::string> files;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string name = stat.name;
    if (name.ends_with('/')) continue;
    std::string content(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file ||
        zip_fread(file, content.data(), content.size()) != static_cast<zip_int64_t>(content.size())) {
      throw std::runtime_error("cannot read " + name + " from the served pack");
    }
    zip_fclose(file);
    files[name] = content;
  }
  zip_discard(archive);
  return files;
}

// The override path of an archive entry, or "" for entries of other trees.
std::string override_path(const std::string& name) {
  for (std::string tree : {"overrides/", "client-overrides/"}) {
    if (name.starts_with(tree)) return name.substr(tree.size());
  }
  return "";
}

bool is_mod_jar(const std::string& path) { return path.starts_with("mods/") && path.ends_with(".jar"); }

// Every file below `folder`, relative to it, with "/" between the parts.
std::set<std::string> files_below(const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return files;
}

std::string path_of(const std::string& url, const std::string& base_url) {
  if (!url.starts_with(base_url)) throw std::runtime_error(url + " is not on the content server");
  return url.substr(base_url.size());
}

}  // namespace

std::string ServedRelease::fabric_version_id() const {
  return "fabric-loader-" + entry["loader_version"].get<std::string>() + "-" +
         entry["mc_version"].get<std::string>();
}

std::set<std::string> ServedRelease::client_paths() const {
  std::set<std::string> paths;
  for (const auto& file : manifest["files"]) {
    if (!file.contains("env") || file["env"]["client"] != "unsupported") paths.insert(file["path"]);
  }
  return paths;
}

std::set<std::string> ServedRelease::skipped_paths() const {
  std::set<std::string> paths;
  for (const auto& file : manifest["files"]) {
    if (file.contains("env") && file["env"]["client"] == "unsupported") paths.insert(file["path"]);
  }
  return paths;
}

std::set<std::string> ServedRelease::override_mods() const {
  std::set<std::string> mods;
  for (const auto& [name, content] : files) {
    if (is_mod_jar(override_path(name))) mods.insert(override_path(name));
  }
  return mods;
}

ServedRelease served_release(const ContentServerProcess& server, const std::string& minecraft) {
  ServedRelease release;
  auto catalog = nlohmann::json::parse(server.get("/modpacks/varnel-client/installer-catalog.json"));
  for (const auto& entry : catalog["versions"]) {
    if (minecraft.empty() ? entry.value("recommended", false) : entry["mc_version"] == minecraft) {
      release.entry = entry;
      break;
    }
  }
  if (release.entry.is_null()) throw std::runtime_error("the catalog has no such version: " + minecraft);
  release.pack = server.get(path_of(release.entry["mrpack_url"], server.public_url()));
  release.files = archive_files(release.pack);
  release.manifest = nlohmann::json::parse(release.files.at("modrinth.index.json"));
  return release;
}

nlohmann::json launcher_profiles(const Sandbox& sandbox, const std::filesystem::path& file) {
  return nlohmann::json::parse(read_text(file.empty() ? sandbox.launcher_profiles() : file));
}

void expect_installed(const Sandbox& sandbox, const ContentServerProcess& server,
                      const ServedRelease& release, const PlayerFiles& player) {
  const auto game = sandbox.game_dir();
  const auto state = sandbox.state_dir();

  // The pack as downloaded, and the record of what it installed.
  ASSERT_TRUE(std::filesystem::exists(state / "pack.mrpack"));
  EXPECT_EQ(read_text(state / "pack.mrpack"), release.pack);
  EXPECT_EQ(digest_hex(DigestKind::sha1, release.pack), release.entry["mrpack_sha1"]);
  std::set<std::string> mods = release.client_paths();
  mods.merge(release.override_mods());
  auto installed = nlohmann::json::parse(read_text(state / "installed.json"));
  EXPECT_EQ(installed["modpack_version"], release.entry["modpack_version"]);
  EXPECT_EQ(installed["mc_version"], release.entry["mc_version"]);
  EXPECT_EQ(installed["mods"], nlohmann::json(std::vector<std::string>(mods.begin(), mods.end())));
  EXPECT_FALSE(std::filesystem::exists(state / "install.log")) << read_text(state / "install.log");

  // Every mod the client needs, verified by its SHA-512; none of the others.
  for (const auto& file : release.manifest["files"]) {
    std::string path = file["path"];
    auto on_disk = game / path;
    if (release.skipped_paths().contains(path)) {
      EXPECT_FALSE(std::filesystem::exists(on_disk)) << path;
      continue;
    }
    auto digest = file_digest_hex(DigestKind::sha512, on_disk);
    ASSERT_TRUE(digest) << path << ": " << digest.error().whole_chain();
    EXPECT_EQ(*digest, file["hashes"]["sha512"]) << path;
  }

  // The override trees land in the game folder; other trees do not.
  for (const auto& [name, content] : release.files) {
    std::string path = override_path(name);
    if (path.empty()) {
      if (name != "modrinth.index.json") {
        std::string leaf = std::filesystem::path(name).filename().string();
        EXPECT_FALSE(std::filesystem::exists(game / leaf)) << name;
      }
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(game / path)) << path;
    if (!player.edited.contains(path)) {
      EXPECT_EQ(read_text(game / path), content) << path;
    }
  }

  // The Fabric version profile, exactly as the metadata service sent it.
  std::string id = release.fabric_version_id();
  std::string profile_path = "/v2/versions/loader/" + release.entry["mc_version"].get<std::string>() + "/" +
                             release.entry["loader_version"].get<std::string>() + "/profile/json";
  auto version_file = sandbox.versions_dir() / id / (id + ".json");
  ASSERT_TRUE(std::filesystem::exists(version_file)) << version_file;
  EXPECT_EQ(read_text(version_file), server.get(profile_path));

  // Each launcher file there was keeps its own profiles and settings and
  // gains ours; no other is made.
  std::set<std::string> minecraft_files{"versions/" + id + "/" + id + ".json"};
  for (const auto& [file, content] : sandbox.launcher_files_before()) {
    SCOPED_TRACE(file.filename().string());
    minecraft_files.insert(file.filename().string());
    auto before = nlohmann::json::parse(content);
    auto after = launcher_profiles(sandbox, file);
    EXPECT_EQ(after["settings"], before["settings"]);
    EXPECT_EQ(after["version"], 3);
    for (const auto& [key, profile] : before["profiles"].items())
      EXPECT_EQ(after["profiles"][key], profile) << key;
    ASSERT_EQ(after["profiles"].size(), before["profiles"].size() + 1);
    const auto& ours = after["profiles"]["ombrix-varnel-client"];
    EXPECT_EQ(ours["name"], "Varnel Client");
    EXPECT_EQ(ours["type"], "custom");
    EXPECT_EQ(ours["lastVersionId"], id);
    EXPECT_EQ(ours["gameDir"], sandbox.as_seen_by_program(game));
    EXPECT_TRUE(ours["icon"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_TRUE(ours["javaArgs"].get<std::string>().starts_with("-Xmx"));
    EXPECT_TRUE(ours.contains("created") && ours.contains("lastUsed"));
  }

  // Nothing else: no temporary file, no stale mod, nothing of other trees.
  std::set<std::string> expected_game_files = release.client_paths();
  for (const auto& [name, content] : release.files) {
    if (!override_path(name).empty()) expected_game_files.insert(override_path(name));
  }
  expected_game_files.insert(player.added.begin(), player.added.end());
  expected_game_files.insert(
      {".varnelclient/pack.mrpack", ".varnelclient/installed.json", ".varnelclient/install.lock"});
  EXPECT_EQ(files_below(game), expected_game_files);
  EXPECT_EQ(files_below(sandbox.minecraft_dir()), minecraft_files);
}

}  // namespace varnel::e2e
