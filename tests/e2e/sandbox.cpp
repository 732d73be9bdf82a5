#include "e2e/sandbox.h"

namespace varnel::e2e {

const char* const launcher_profiles_before = R"({
  "profiles" : {
    "c3a2b1f0d4e5f60718293a4b5c6d7e8f" : {
      "created" : "1970-01-02T00:00:00.000Z",
      "icon" : "Grass",
      "lastUsed" : "2025-03-14T18:22:05.118Z",
      "lastVersionId" : "latest-release",
      "name" : "",
      "type" : "latest-release"
    },
    "9f8e7d6c5b4a39281706f5e4d3c2b1a0" : {
      "created" : "2024-11-02T09:41:13.552Z",
      "gameDir" : "C:\\Users\\alex\\AppData\\Roaming\\.minecraft\\snapshots",
      "icon" : "Crafting_Table",
      "lastUsed" : "2025-01-20T20:01:44.003Z",
      "lastVersionId" : "latest-snapshot",
      "name" : "Snapshots — “testing”",
      "type" : "latest-snapshot"
    }
  },
  "settings" : {
    "crashAssistance" : true,
    "enableAdvanced" : false,
    "enableAnalytics" : true,
    "enableHistorical" : false,
    "enableReleases" : true,
    "enableSnapshots" : true,
    "keepLauncherOpen" : false,
    "profileSorting" : "ByLastPlayed",
    "showGameLog" : false,
    "showMenu" : false,
    "soundOn" : false
  },
  "version" : 3
})";

const char* const launcher_profiles_microsoft_store_before = R"({
  "profiles" : {
    "0a1b2c3d4e5f60718293a4b5c6d7e8f9" : {
      "created" : "2023-05-06T07:08:09.010Z",
      "icon" : "Furnace",
      "lastUsed" : "2025-02-03T04:05:06.007Z",
      "lastVersionId" : "1.20.1",
      "name" : "Survival 1.20 — Зоё",
      "type" : "custom"
    }
  },
  "settings" : {
    "enableSnapshots" : false,
    "keepLauncherOpen" : true,
    "locale" : "en-us"
  },
  "version" : 3
})";

const std::filesystem::path Sandbox::default_user =
    std::filesystem::path("Users") / "Zo\xC3\xAB" / "AppData" / "Roaming";

Sandbox::Sandbox(PathStyle style, const std::filesystem::path& user)
    : style_(style), appdata_(folder_.path() / user) {
  std::filesystem::create_directories(minecraft_dir());
  testing::write_text(launcher_profiles(), launcher_profiles_before);
}

void Sandbox::set_launcher_files(LauncherFiles files) {
  launcher_files_ = files;
  std::filesystem::remove(launcher_profiles());
  std::filesystem::remove(launcher_profiles_microsoft_store());
  for (const auto& [file, content] : launcher_files_before()) testing::write_text(file, content);
}

std::vector<std::pair<std::filesystem::path, std::string>> Sandbox::launcher_files_before() const {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  if (launcher_files_ != LauncherFiles::microsoft_store) {
    files.emplace_back(launcher_profiles(), launcher_profiles_before);
  }
  if (launcher_files_ != LauncherFiles::classic) {
    files.emplace_back(launcher_profiles_microsoft_store(), launcher_profiles_microsoft_store_before);
  }
  return files;
}

void PrintTo(PathStyle style, std::ostream* out) {
  *out << (style == PathStyle::native ? "native" : style == PathStyle::wine ? "wine" : "wine share");
}

std::string wine_path(const std::filesystem::path& path) {
  std::string text = std::filesystem::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return "Z:" + text;
}

std::string wine_share_path(const std::filesystem::path& path) {
  return "\\\\localhost\\Z$" + wine_path(path).substr(2);
}

std::string Sandbox::as_seen_by_program(const std::filesystem::path& path) const {
  switch (style_) {
    case PathStyle::native: return path.string();
    case PathStyle::wine: return wine_path(path);
    case PathStyle::wine_share: return wine_share_path(path);
  }
  return path.string();
}

}  // namespace varnel::e2e
