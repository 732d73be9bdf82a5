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

Sandbox::Sandbox() : Sandbox(std::filesystem::path()) {}

Sandbox::Sandbox(const std::filesystem::path& below)
    : appdata_(below.empty() ? folder_.path() : folder_.path() / below) {
  std::filesystem::create_directories(minecraft_dir());
  testing::write_text(launcher_profiles(), launcher_profiles_before);
}

}  // namespace varnel::e2e
