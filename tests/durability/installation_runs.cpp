#include "durability/installation_runs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/sandbox.h"
#include "install/installed.h"
#include "modpack/manifest.h"
#include "modpack/modpack_archive.h"
#include "modpack/overrides.h"
#include "modpack/path_safety.h"
#include "platform/sha_digest.h"
#include "support/json.h"
#include "support/temp_dir.h"

namespace varnel::durability {
namespace {

using testing::read_text;

constexpr const char* catalog_path = "/modpacks/varnel-client/installer-catalog.json";

std::string first_line(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return "";
  std::istringstream text(read_text(file));
  std::string line;
  std::getline(text, line);
  return line;
}

// Override path → content, for every file of the two override trees; the
// manifest's mods into `mods`.
std::map<std::string, std::string> override_files(const std::string& pack,
                                                  std::map<std::string, std::set<std::string>>& mods) {
  testing::TempDir folder;
  testing::write_text(folder / "pack.mrpack", pack);
  auto archive = open_modpack(folder / "pack.mrpack");
  if (!archive) throw std::runtime_error("the served pack does not open: " + archive.error().whole_chain());
  auto manifest = read_manifest(*archive);
  if (!manifest || !*manifest) throw std::runtime_error("the served pack has no manifest");
  auto index = parse_manifest(**manifest);
  if (!index) throw std::runtime_error(index.error().whole_chain());
  for (const IndexFile* file : client_files(*index)) mods[file->path].insert(file->hashes.sha512);
  std::map<std::string, std::string> files;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->open_entry(i);
    if (!entry) throw std::runtime_error(entry.error().whole_chain());
    auto path = override_relative_path(entry->name());
    if (!path || path->empty() || entry->is_folder()) continue;
    auto content = entry->read_to_end();
    if (!content) throw std::runtime_error(content.error().whole_chain());
    files[*path] = *content;
  }
  return files;
}

}  // namespace

ContentServer::ContentServer(std::vector<std::string> flags, const std::filesystem::path& log) {
  std::vector<std::string> arguments{VARNEL_CONTENT_SERVER, "--port", "0"};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  process_ = std::make_unique<e2e::ChildProcess>(arguments, e2e::ChildOptions{.output = log});
  const std::string listening = "listening on ";
  for (int waited_ms = 0; !first_line(log).starts_with(listening); waited_ms += 20) {
    if (!process_->running() || waited_ms > 60'000) {
      throw std::runtime_error("the content server did not start; its log: " + log.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  base_url_ = first_line(log).substr(listening.size());
}

ContentServer::~ContentServer() { process_->stop(); }

std::string ContentServer::get(const std::string& path) const {
  httplib::Client client(base_url_);
  auto response = client.Get(path.c_str());
  if (!response || response->status != 200) throw std::runtime_error("GET " + path + " failed");
  return response->body;
}

void ContentServer::set_pack_version(int version) const {
  httplib::Client client(base_url_);
  auto response = client.Post("/control/pack-version", std::to_string(version), "text/plain");
  if (!response || response->status != 200) throw std::runtime_error("switching the pack version failed");
}

RunOutcome run_installation(const ContentServer& server, const std::filesystem::path& appdata,
                            const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> arguments{VARNEL_INSTALL_RUNNER, "--server", server.base_url(), "--appdata",
                                     appdata.string()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  auto result = e2e::run_command(arguments, {}, std::chrono::seconds(120));
  return {result.exit_code, result.output};
}

std::unique_ptr<e2e::ChildProcess> start_installation(const ContentServer& server,
                                                      const std::filesystem::path& appdata,
                                                      const std::vector<std::string>& extra_arguments,
                                                      const std::filesystem::path& output) {
  std::vector<std::string> arguments{VARNEL_INSTALL_RUNNER, "--server", server.base_url(), "--appdata",
                                     appdata.string()};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  return std::make_unique<e2e::ChildProcess>(arguments, e2e::ChildOptions{.output = output});
}

void prepare_appdata(const std::filesystem::path& appdata) {
  testing::write_text(appdata / ".minecraft/launcher_profiles.json", e2e::launcher_profiles_before);
}

std::map<std::string, std::string> installation_snapshot(const std::filesystem::path& appdata) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(appdata)) {
    if (item.is_directory()) continue;
    std::string relative = item.path().lexically_relative(appdata).generic_string();
    if (relative == "VarnelClient/.varnelclient/install.log") continue;
    files[relative] = read_text(item.path());
  }
  auto profiles = files.find(".minecraft/launcher_profiles.json");
  if (profiles == files.end()) return files;
  auto document = parse_json_document(profiles->second);
  if (!document) return files;  // compared as it is, and so found different
  auto& ours = (*document)["profiles"]["ombrix-varnel-client"];
  if (ours.is_object()) {
    for (const char* varying : {"created", "lastUsed"}) {
      if (ours.contains(varying)) ours[varying] = "…";
    }
    if (ours.value("gameDir", "") == (appdata / "VarnelClient").string()) ours["gameDir"] = "<game folder>";
  }
  profiles->second = to_pretty_json(*document);
  return files;
}

ServedFiles served_files(const ContentServer& server) {
  ServedFiles served;
  for (int version : {1, 2}) {
    server.set_pack_version(version);
    auto catalog = nlohmann::json::parse(server.get(catalog_path));
    for (const auto& entry : catalog["versions"]) {
      std::string url = entry["mrpack_url"];
      for (const auto& [path, content] :
           override_files(server.get(url.substr(server.base_url().size())), served.mods)) {
        served.overrides[path].insert(content);
      }
      std::string mc_version = entry["mc_version"];
      std::string loader_version = entry["loader_version"];
      served.fabric_profiles["fabric-loader-" + loader_version + "-" + mc_version] =
          server.get("/v2/versions/loader/" + mc_version + "/" + loader_version + "/profile/json");
    }
  }
  server.set_pack_version(1);
  return served;
}

void expect_nothing_damaged(const std::filesystem::path& appdata, const ServedFiles& served,
                            const std::string& when, bool whole_mods) {
  auto before = nlohmann::json::parse(e2e::launcher_profiles_before);
  auto profiles = parse_json_document(read_text(appdata / ".minecraft/launcher_profiles.json"));
  ASSERT_TRUE(profiles) << when << ": launcher_profiles.json: " << profiles.error().whole_chain();
  for (const auto& [key, profile] : before["profiles"].items()) {
    EXPECT_EQ((*profiles)["profiles"][key], profile) << when << ": the player's profile " << key;
  }
  EXPECT_EQ((*profiles)["settings"], before["settings"]) << when;

  const auto game_dir = appdata / "VarnelClient";
  for (const auto& [path, contents] : served.overrides) {
    if (!std::filesystem::exists(game_dir / path)) continue;
    std::string content = read_text(game_dir / path);
    EXPECT_TRUE(contents.contains(content))
        << when << ": " << path << " holds " << content.size() << " bytes";
  }
  for (const auto& [path, digests] : served.mods) {
    if (!whole_mods || !std::filesystem::exists(game_dir / path)) continue;
    auto digest = file_digest_hex(DigestKind::sha512, game_dir / path);
    EXPECT_TRUE(digest && digests.contains(*digest))
        << when << ": " << path << " holds " << std::filesystem::file_size(game_dir / path) << " bytes";
  }
  if (std::filesystem::exists(game_dir / ".varnelclient/installed.json")) {
    EXPECT_TRUE(read_installed(game_dir / ".varnelclient"))
        << when << ": installed.json: " << read_text(game_dir / ".varnelclient/installed.json");
  }
  for (const auto& [id, profile] : served.fabric_profiles) {
    auto file = appdata / ".minecraft/versions" / id / (id + ".json");
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(read_text(file), profile) << when << ": " << file;
    }
  }
}

void expect_same_installation(const std::filesystem::path& appdata,
                              const std::map<std::string, std::string>& expected, const ServedFiles& served,
                              const std::string& when) {
  auto found = installation_snapshot(appdata);
  auto wanted = expected;
  for (const auto& [path, contents] : served.overrides) {
    if (is_mod_jar(path)) continue;
    const std::string name = "VarnelClient/" + path;
    if (!wanted.contains(name)) continue;
    EXPECT_TRUE(found.contains(name)) << when << ": " << name << " is missing";
    found.erase(name);
    wanted.erase(name);
  }
  for (const auto& [id, profile] : served.fabric_profiles) {
    const std::string name = ".minecraft/versions/" + id + "/" + id + ".json";
    if (!wanted.contains(name) && found.contains(name) && found[name] == profile) found.erase(name);
  }
  // Named by path, not the whole contents: the pack alone is 14 KB.
  std::string differences;
  for (const auto& [path, content] : wanted) {
    auto there = found.find(path);
    if (there == found.end()) {
      differences += path + " is missing\n";
    } else if (there->second != content) {
      differences += path + " holds " + std::to_string(there->second.size()) + " bytes, not the " +
                     std::to_string(content.size()) + " expected\n";
    }
  }
  for (const auto& [path, content] : found) {
    if (!wanted.contains(path))
      differences += path + " (" + std::to_string(content.size()) + " bytes) is left\n";
  }
  EXPECT_EQ(differences, "") << when;
}

}  // namespace varnel::durability
