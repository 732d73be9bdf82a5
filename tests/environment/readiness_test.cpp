#include "environment/readiness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace varnel {
namespace {

constexpr const char* launcher_never_run =
    "Run the Minecraft launcher once and sign in, then run this installer again.";
constexpr const char* launcher_running = "Close the Minecraft launcher before installing.";

// The warning as the window shows it in English.
std::optional<std::string> warning_text(const InstallPaths& paths) {
  auto warning = readiness_warning(paths);
  if (!warning) return std::nullopt;
  return warning->english();
}

using testing::set_environment;
using testing::TempDir;
using testing::TestProcess;
using testing::write_text;

TEST(InstallPathsTest, DerivesEveryPathFromTheTwoFolders) {
  auto paths = derive_paths("/chosen/mc folder", "/roaming");
  EXPECT_EQ(paths.appdata_dir, "/roaming");
  EXPECT_EQ(paths.minecraft_dir, "/chosen/mc folder");
  EXPECT_EQ(paths.versions_dir, "/chosen/mc folder/versions");
  EXPECT_EQ(paths.launcher_profiles, "/chosen/mc folder/launcher_profiles.json");
  EXPECT_EQ(paths.launcher_profiles_microsoft_store,
            "/chosen/mc folder/launcher_profiles_microsoft_store.json");
  EXPECT_EQ(paths.game_dir, "/roaming/VarnelClient");
  EXPECT_EQ(paths.state_dir, "/roaming/VarnelClient/.varnelclient");
}

TEST(InstallPathsTest, LocatesTheFolderFromAppdata) {
  // A user name outside ASCII, and on Windows the system's own separators.
  const std::filesystem::path roaming =
      std::filesystem::path(u8"/home/Zoë 李/AppData/Roaming").make_preferred();
  auto saved = set_environment("APPDATA", roaming);
  auto paths = locate_minecraft();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->appdata_dir, roaming);
  EXPECT_EQ(paths->minecraft_dir, roaming / ".minecraft");
  EXPECT_EQ(platform::path_text(paths->game_dir),
            platform::path_text(roaming) + std::string(1, std::filesystem::path::preferred_separator) +
                "VarnelClient");
  set_environment("APPDATA", std::nullopt);
  auto missing = locate_minecraft();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "APPDATA is not set — this installer runs on Windows.");
  set_environment("APPDATA", saved);
}

TEST(ReadinessTest, WarnsUntilTheLauncherHasRunOnce) {
  TempDir appdata;
  auto paths = derive_paths(appdata / ".minecraft", appdata.path());
  EXPECT_EQ(warning_text(paths), launcher_never_run);  // no folder

  std::filesystem::create_directories(paths.launcher_profiles);  // a folder in place of the file
  EXPECT_EQ(warning_text(paths), launcher_never_run);

  std::filesystem::remove(paths.launcher_profiles);
  write_text(paths.launcher_profiles, "{}");
  EXPECT_EQ(warning_text(paths), std::nullopt);
}

// Either launcher's profile file shows that it has run; a folder in place of
// one does not count, whatever the other holds.
TEST(ReadinessTest, EitherLaunchersProfileFileCounts) {
  struct Case {
    const char* name;
    bool classic_file;
    bool microsoft_store_file;
    bool ready;
  };
  const Case cases[] = {
      {"the current launcher's file alone", false, true, true},
      {"the older launcher's file alone", true, false, true},
      {"both", true, true, true},
      {"neither", false, false, false},
  };
  for (const auto& c : cases) {
    TempDir appdata;
    auto paths = derive_paths(appdata / ".minecraft", appdata.path());
    std::filesystem::create_directories(paths.minecraft_dir);
    if (c.classic_file) {
      write_text(paths.launcher_profiles, "{}");
    } else {
      std::filesystem::create_directories(paths.launcher_profiles);
    }
    if (c.microsoft_store_file) {
      write_text(paths.launcher_profiles_microsoft_store, "{}");
    } else {
      std::filesystem::create_directories(paths.launcher_profiles_microsoft_store);
    }
    EXPECT_EQ(warning_text(paths), c.ready ? std::nullopt : std::optional<std::string>(launcher_never_run))
        << c.name;
  }
}

TEST(ReadinessTest, AnyFolderWithLauncherProfilesPasses) {
  TempDir appdata;
  auto paths = derive_paths(appdata / "some other name", appdata.path());
  write_text(paths.launcher_profiles, "not even json");
  EXPECT_EQ(warning_text(paths), std::nullopt);
  EXPECT_EQ(paths.game_dir, appdata / "VarnelClient");
}

TEST(ReadinessTest, LauncherProcessNamesCompareWholeIgnoringAsciiCase) {
  struct Case {
    const char* name;
    bool launcher;
  };
  const Case cases[] = {
      {"minecraft.exe", true},
      {"Minecraft.exe", true},
      {"MINECRAFTLAUNCHER.EXE", true},
      {"MinecraftLauncher.exe", true},
      {"minecraft-launcher.exe", false},
      {"minecraft.exe.bak", false},
      {"minecraft.exe ", false},
      {"xminecraft.exe", false},
      {"minecraft", false},
      {"minecraftlauncher", false},
      {"", false},
      {"minecraft\xC4\xB1.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_launcher_process_name(c.name), c.launcher) << c.name;
}

// A real process whose executable is named like the launcher.
class FakeLauncher {
 public:
  explicit FakeLauncher(const std::filesystem::path& executable) {
    testing::copy_sleeper(executable);
    process_.emplace(executable, std::vector<std::string>{"30"});
    // Wait until the process list shows the new program rather than the fork.
    for (int i = 0; i < 500 && process_->started() && !is_launcher_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool started() const { return process_->started(); }

 private:
  std::optional<TestProcess> process_;
};

TEST(ReadinessTest, SeesARunningLauncherOnlyOnceTheFolderIsReady) {
  TempDir appdata;
  auto paths = derive_paths(appdata / ".minecraft", appdata.path());
  ASSERT_FALSE(is_launcher_running());
  {
    FakeLauncher launcher(appdata / "minecraftlauncher.exe");
    ASSERT_TRUE(launcher.started());
    EXPECT_TRUE(is_launcher_running());
    EXPECT_EQ(warning_text(paths), launcher_never_run);
    write_text(paths.launcher_profiles, "{}");
    EXPECT_EQ(warning_text(paths), launcher_running);
  }
  EXPECT_FALSE(is_launcher_running());
  EXPECT_EQ(warning_text(paths), std::nullopt);
}

}  // namespace
}  // namespace varnel
