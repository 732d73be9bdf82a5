#include "install/launcher_profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "environment/readiness.h"
#include "platform/platform.h"
#include "support/json.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

nlohmann::json upserted(const std::string& document_text) {
  auto document = parse_json_document(document_text);
  EXPECT_TRUE(document) << document_text;
  upsert_profile(*document, "C:\\Users\\U\\AppData\\Roaming\\VarnelClient", "fabric-loader-0.16.10-1.21.1",
                 "data:image/png;base64,AAAA", launcher_profile_java_args, "2025-03-14T09:26:53.589Z");
  return *document;
}

TEST(LauncherProfileTest, AddsTheEntryKeepingEverythingElse) {
  auto document = upserted(R"({"settings": {"enableSnapshots": false, "ratio": 1.50, "count": 3},
    "profiles": {"zz": {"name": "Ünïcødé ✓", "type": "latest-release"}},
    "version": 3, "negative": -7})");
  EXPECT_EQ(to_pretty_json(document),
            R"({
  "negative": -7,
  "profiles": {
    "ombrix-varnel-client": {
      "created": "2025-03-14T09:26:53.589Z",
      "gameDir": "C:\\Users\\U\\AppData\\Roaming\\VarnelClient",
      "icon": "data:image/png;base64,AAAA",
      "javaArgs": "-Xmx4G -XX:+UseG1GC -XX:+UnlockExperimentalVMOptions -XX:G1NewSizePercent=20 -XX:MaxGCPauseMillis=50",
      "lastUsed": "2025-03-14T09:26:53.589Z",
      "lastVersionId": "fabric-loader-0.16.10-1.21.1",
      "name": "Varnel Client",
      "type": "custom"
    },
    "zz": {
      "name": "Ünïcødé ✓",
      "type": "latest-release"
    }
  },
  "settings": {
    "count": 3,
    "enableSnapshots": false,
    "ratio": 1.5
  },
  "version": 3
})");
  EXPECT_EQ(std::string(launcher_profile_java_args).size(), 100u);
}

TEST(LauncherProfileTest, KeepsCreatedOnlyWhenItWasText) {
  auto kept = upserted(
      R"({"profiles": {"ombrix-varnel-client": {"created": "2020-01-01T00:00:00Z", "javaDir": "x"}}})");
  const auto& entry = kept["profiles"]["ombrix-varnel-client"];
  EXPECT_EQ(entry["created"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(entry["lastUsed"], "2025-03-14T09:26:53.589Z");
  EXPECT_FALSE(entry.contains("javaDir"));
  EXPECT_EQ(entry.size(), 8u);

  auto renewed = upserted(R"({"profiles": {"ombrix-varnel-client": {"created": 1577836800}}})");
  EXPECT_EQ(renewed["profiles"]["ombrix-varnel-client"]["created"], "2025-03-14T09:26:53.589Z");
}

TEST(LauncherProfileTest, ReplacesRootsAndProfilesOfAnotherShape) {
  for (const char* text : {"[1, 2]", "\"text\"", "null", R"({"profiles": [1]})", "{}"}) {
    auto document = upserted(text);
    ASSERT_TRUE(document.is_object()) << text;
    EXPECT_EQ(document.size(), 1u) << text;
    EXPECT_EQ(document["profiles"].size(), 1u) << text;
    EXPECT_TRUE(document["profiles"].contains("ombrix-varnel-client")) << text;
  }
}

TEST(LauncherProfileTest, IconIsTheEmbeddedPngAsDataUrl) {
  std::string url = profile_icon_data_url();
  ASSERT_TRUE(url.starts_with("data:image/png;base64,iVBORw0KGgo"));  // the PNG signature
  EXPECT_EQ(url.find('\n'), std::string::npos);
  EXPECT_EQ((url.size() - std::string("data:image/png;base64,").size()) % 4, 0u);
}

TEST(LauncherProfileTest, RegistersAtomicallyOverAStaleTemporaryFile) {
  TempDir appdata;
  InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
  write_text(paths.launcher_profiles, R"({"profiles": {}, "settings": {"locale": "de-de"}})");
  write_text(appdata / ".minecraft/launcher_profiles.json.tmp", "half a file from an earlier run");
  ASSERT_TRUE(register_launcher_profile(paths, "fabric-loader-1-2"));
  auto written = parse_json_document(read_text(paths.launcher_profiles));
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["settings"]["locale"], "de-de");
  EXPECT_EQ((*written)["profiles"]["ombrix-varnel-client"]["gameDir"], (appdata / "VarnelClient").string());
  EXPECT_FALSE(std::filesystem::exists(appdata / ".minecraft/launcher_profiles.json.tmp"));
  EXPECT_NE(read_text(paths.launcher_profiles).back(), '\n');
}

#ifndef _WIN32
// Players keep launcher_profiles.json elsewhere (a synced folder, a second
// launcher) and link it in: the file they link to gets the profile, the link
// stays, and a file they made private stays private.
TEST(LauncherProfileTest, ALinkedFileIsReplacedWhereItLiesAndKeepsItsPermissions) {
  TempDir appdata;
  InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
  auto shared = appdata / "synced/launcher_profiles.json";
  write_text(shared, R"({"profiles": {"mine": {"name": "Mine"}}})");
  std::filesystem::permissions(shared,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directories(paths.minecraft_dir);
  std::filesystem::create_symlink("../synced/launcher_profiles.json", paths.launcher_profiles);

  ASSERT_TRUE(register_launcher_profile(paths, "fabric-loader-1-2"));
  EXPECT_TRUE(std::filesystem::is_symlink(paths.launcher_profiles));
  EXPECT_EQ(std::filesystem::read_symlink(paths.launcher_profiles), "../synced/launcher_profiles.json");
  auto written = parse_json_document(read_text(shared));
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["profiles"]["mine"]["name"], "Mine");
  EXPECT_EQ((*written)["profiles"]["ombrix-varnel-client"]["lastVersionId"], "fabric-loader-1-2");
  EXPECT_EQ(std::filesystem::status(shared).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(appdata / "synced/launcher_profiles.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(appdata / ".minecraft/launcher_profiles.json.tmp"));
}
#endif

TEST(LauncherProfileTest, UnreadableOrInvalidFilesStayUnchanged) {
  struct Case {
    const char* content;
    const char* inner;
  };
  const Case cases[] = {
      {"{\"profiles\": {}} trailing", "launcher_profiles.json is not valid JSON"},
      {"\xEF\xBB\xBF{\"profiles\": {}}", "launcher_profiles.json is not valid JSON"},
      {"", "launcher_profiles.json is not valid JSON"},
  };
  for (const auto& c : cases) {
    TempDir appdata;
    InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
    write_text(paths.launcher_profiles, c.content);
    auto result = register_launcher_profile(paths, "id");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "Couldn't read launcher_profiles.json.");
    EXPECT_EQ(result.error().chain().at(1), c.inner);
    EXPECT_EQ(read_text(paths.launcher_profiles), c.content);
  }
}

// Both launchers' files, each registered as if it were alone: the same
// rules, its own creation time, one instant for both; a file that is not
// there is not made. A second registration replaces the entry in each.
TEST(LauncherProfileTest, RegistersInEachLauncherFileThatExists) {
  const std::string classic_before =
      R"({"version": 3, "profiles": {"old": {"name": "Old"},
          "ombrix-varnel-client": {"created": "2020-01-01T00:00:00Z", "javaDir": "/opt/java"}}})";
  const std::string microsoft_store_before =
      R"({"profiles": {"ombrix-varnel-client": {"created": "2022-02-02T02:02:02.020Z", "name": "Mine"}},
          "settings": {"locale": "de-de", "ratio": 1.50}})";
  struct Case {
    const char* name;
    bool classic;
    bool microsoft_store;
  };
  const Case cases[] = {{"the current launcher's file alone", false, true},
                        {"the older launcher's file alone", true, false},
                        {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir appdata;
    InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
    std::filesystem::create_directories(paths.minecraft_dir);
    std::vector<std::pair<std::filesystem::path, std::string>> present;
    if (c.classic) present.emplace_back(paths.launcher_profiles, classic_before);
    if (c.microsoft_store)
      present.emplace_back(paths.launcher_profiles_microsoft_store, microsoft_store_before);
    for (const auto& [file, content] : present) write_text(file, content);

    for (const char* version_id : {"fabric-loader-1-2", "fabric-loader-3-4"}) {
      std::vector<std::string> before;
      for (const auto& [file, content] : present) before.push_back(read_text(file));
      ASSERT_TRUE(register_launcher_profile(paths, version_id));
      std::string now;
      for (std::size_t i = 0; i < present.size(); ++i) {
        const auto& file = present[i].first;
        SCOPED_TRACE(file.filename().string());
        auto written = parse_json_document(read_text(file));
        ASSERT_TRUE(written);
        const auto& entry = (*written)["profiles"]["ombrix-varnel-client"];
        if (now.empty()) now = entry["lastUsed"];
        EXPECT_EQ(entry["lastUsed"], now);
        auto expected = parse_json_document(before[i]);
        ASSERT_TRUE(expected);
        upsert_profile(*expected, platform::path_text(paths.game_dir), version_id, profile_icon_data_url(),
                       launcher_profile_java_args, now);
        EXPECT_EQ(read_text(file), to_pretty_json(*expected));
        EXPECT_EQ(entry["created"],
                  file == paths.launcher_profiles ? "2020-01-01T00:00:00Z" : "2022-02-02T02:02:02.020Z");
        EXPECT_EQ(entry["lastVersionId"], version_id);
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
      }
    }
    EXPECT_EQ(std::filesystem::exists(paths.launcher_profiles), c.classic);
    EXPECT_EQ(std::filesystem::exists(paths.launcher_profiles_microsoft_store), c.microsoft_store);
  }
}

// The second file's failure names that file; the first keeps its new entry,
// which is a state the launcher reads, and the second is left as it was.
TEST(LauncherProfileTest, ASecondFileThatFailsNamesItselfAndTheFirstKeepsItsEntry) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string inner;
  };
  std::vector<Case> cases = {
      {"not JSON", [](const auto& file) { write_text(file, "{\"profiles\": {}} trailing"); },
       "launcher_profiles_microsoft_store.json is not valid JSON"},
  };
#ifdef __linux__
  // A regular file whose every read fails, whoever reads it (root too).
  cases.push_back({"unreadable",
                   [](const auto& file) { std::filesystem::create_symlink("/proc/self/mem", file); },
                   "reading "});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir appdata;
    InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
    write_text(paths.launcher_profiles, "{}");
    c.make(paths.launcher_profiles_microsoft_store);
    auto result = register_launcher_profile(paths, "fabric-loader-1-2");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "Couldn't read launcher_profiles_microsoft_store.json.");
    EXPECT_TRUE(result.error().chain().at(1).starts_with(c.inner)) << result.error().whole_chain();
    auto first = parse_json_document(read_text(paths.launcher_profiles));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["profiles"]["ombrix-varnel-client"]["lastVersionId"], "fabric-loader-1-2");
  }
}

// Deleted since the folder was checked: the run fails as that check does,
// and makes no launcher file of its own.
TEST(LauncherProfileTest, WithNeitherFileTheRegistrationFailsAsTheFolderCheckDoes) {
  TempDir appdata;
  InstallPaths paths = derive_paths(appdata / ".minecraft", appdata.path());
  std::filesystem::create_directories(paths.minecraft_dir);
  auto missing = register_launcher_profile(paths, "id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().whole_chain(),
            "Run the Minecraft launcher once and sign in, then run this installer again.");
  EXPECT_TRUE(std::filesystem::is_empty(paths.minecraft_dir));
}

TEST(LauncherProfileTest, RenameFailureLeavesTargetAndTemporaryFile) {
  TempDir appdata;
  auto target = appdata / "launcher_profiles.json";
  std::filesystem::create_directories(target / "child");  // a non-empty folder cannot be replaced
  auto result = write_json_atomically(target, nlohmann::json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "replacing " + target.string());
  EXPECT_EQ(read_text(appdata / "launcher_profiles.json.tmp"), "{}");
}

}  // namespace
}  // namespace varnel
