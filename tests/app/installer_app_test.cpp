#include "app/installer_app.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace varnel {
namespace {

using testing::TempDir;
using testing::write_text;

class FakeFrameContext : public FrameContext {
 public:
  double input_time() const override { return now; }
  void request_redraw() override { ++redraws; }
  void request_redraw_after(double seconds) override { delayed_redraws.push_back(seconds); }
  RedrawHandle redraw_handle() override {
    return [] {};
  }

  double now = 0.0;
  int redraws = 0;
  std::vector<double> delayed_redraws;
};

VersionEntry entry(const std::string& mc, bool recommended) {
  return {mc, "Minecraft " + mc, "2.0." + mc, "fabric", "0.16.10", "http://x/p.mrpack", "00", recommended};
}

struct AppFixture {
  AppFixture() {
    auto [sender, receiver] = make_channel<StartupMessage>();
    startup = std::move(sender);
    app.emplace(std::move(receiver));
    paths = derive_paths(appdata / ".minecraft", appdata.path());
  }

  StartupInfo info(std::vector<VersionEntry> versions, std::optional<WindowText> warning = std::nullopt) {
    return StartupInfo{Catalog{"varnel", std::move(versions)}, paths, std::nullopt, std::move(warning)};
  }

  // Puts the app into Ready with a folder the launcher has not been run in.
  void make_ready_with_warning() {
    startup->send(info({entry("1.21", false)}, Text::launcher_never_run));
    app->take_in_updates(context);
  }

  TempDir appdata;
  InstallPaths paths;
  std::optional<Sender<StartupMessage>> startup;
  std::optional<InstallerApp> app;
  FakeFrameContext context;
};

TEST(InstallerAppTest, WaitsForTheStartupWorkerAskingForFrames) {
  AppFixture f;
  f.app->take_in_updates(f.context);
  f.app->take_in_updates(f.context);
  EXPECT_TRUE(std::holds_alternative<startup::Loading>(f.app->startup));
  EXPECT_EQ(f.context.redraws, 2);
  EXPECT_TRUE(f.app->startup_result.has_value());
}

TEST(InstallerAppTest, SelectsTheFirstRecommendedEntry) {
  struct Case {
    std::vector<bool> recommended;
    std::size_t selected;
  };
  for (const auto& c : {Case{{false, false}, 0}, Case{{false, true, true}, 1}, Case{{true}, 0}}) {
    AppFixture f;
    std::vector<VersionEntry> versions;
    for (std::size_t i = 0; i < c.recommended.size(); ++i) {
      versions.push_back(entry("1." + std::to_string(i), c.recommended[i]));
    }
    write_text(f.paths.launcher_profiles, "{}");
    f.startup->send(f.info(versions));
    f.app->take_in_updates(f.context);
    ASSERT_TRUE(std::holds_alternative<startup::Ready>(f.app->startup));
    EXPECT_EQ(f.app->selected, c.selected);
    EXPECT_EQ(f.app->catalog->versions, versions);
    EXPECT_EQ(f.app->paths, f.paths);
    EXPECT_FALSE(f.app->startup_result.has_value());
  }
}

TEST(InstallerAppTest, StartupFailuresShowOnlyTheOutermostMessage) {
  AppFixture failed;
  failed.startup->send(
      fail(Error::message("unexpected character at line 1").wrap("versions.json was not valid JSON")));
  failed.app->take_in_updates(failed.context);
  ASSERT_TRUE(std::holds_alternative<startup::Failed>(failed.app->startup));
  EXPECT_EQ(std::get<startup::Failed>(failed.app->startup).message.english(),
            "versions.json was not valid JSON");
  EXPECT_FALSE(failed.app->startup_result.has_value());

  AppFixture vanished;
  vanished.startup.reset();
  vanished.app->take_in_updates(vanished.context);
  ASSERT_TRUE(std::holds_alternative<startup::Failed>(vanished.app->startup));
  EXPECT_EQ(std::get<startup::Failed>(vanished.app->startup).message.english(),
            "Startup worker stopped unexpectedly.");
}

TEST(InstallerAppTest, AWarningIsRecheckedInTheSameFrameAndThenEveryInterval) {
  AppFixture f;
  f.make_ready_with_warning();
  EXPECT_EQ(f.app->warning, WindowText(Text::launcher_never_run));
  EXPECT_DOUBLE_EQ(f.app->next_recheck, 1.5);
  EXPECT_EQ(f.context.delayed_redraws, std::vector<double>{1.5});

  // A record appearing on disk shows whether a re-check ran.
  write_text(f.paths.state_dir / "installed.json", R"({"modpack_version": "1", "mc_version": "1.21"})");
  f.context.now = 1.4;
  f.app->take_in_updates(f.context);
  EXPECT_FALSE(f.app->installed.has_value());
  f.context.now = 1.5;
  f.app->take_in_updates(f.context);
  EXPECT_TRUE(f.app->installed.has_value());
  EXPECT_DOUBLE_EQ(f.app->next_recheck, 3.0);

  // The launcher has been run: the next re-check clears the warning, and
  // re-checks stop.
  write_text(f.paths.launcher_profiles, "{}");
  f.context.now = 3.2;
  f.app->take_in_updates(f.context);
  EXPECT_FALSE(f.app->warning.has_value());
  auto delayed = f.context.delayed_redraws.size();
  f.context.now = 10.0;
  f.app->take_in_updates(f.context);
  EXPECT_EQ(f.context.delayed_redraws.size(), delayed);
}

TEST(InstallerAppTest, NoRecheckOutsideTheIdlePhase) {
  AppFixture f;
  f.make_ready_with_warning();
  write_text(f.paths.launcher_profiles, "{}");
  f.app->phase = phase::Failed{Text::modpack_corrupted};
  f.context.now = 5.0;
  f.app->take_in_updates(f.context);
  EXPECT_TRUE(f.app->warning.has_value());
}

struct InstallFixture : AppFixture {
  InstallFixture() {
    write_text(paths.launcher_profiles, "{}");
    startup->send(info({entry("1.21", false)}));
    app->take_in_updates(context);
    app->services.start_install_worker = [this](VersionEntry e, InstallPaths p, Sender<InstallEvent> s,
                                                RedrawHandle) {
      started_entry = e;
      started_paths = p;
      events = std::move(s);
    };
    app->start_installation(context);
  }
  std::optional<Sender<InstallEvent>> events;
  std::optional<VersionEntry> started_entry;
  std::optional<InstallPaths> started_paths;
};

TEST(InstallerAppTest, StartingAnInstallationHandsCopiesToTheWorker) {
  InstallFixture f;
  EXPECT_EQ(f.started_entry, f.app->selected_entry());
  EXPECT_EQ(f.started_paths, f.app->paths);
  const auto* installing = std::get_if<phase::Installing>(&f.app->phase);
  ASSERT_NE(installing, nullptr);
  EXPECT_EQ(installing->message.english(), "Starting…");
  EXPECT_FLOAT_EQ(installing->progress, -1.0F);
  EXPECT_TRUE(f.app->install_events.has_value());
}

TEST(InstallerAppTest, AppliesEventsInOrderAndIgnoresThoseAfterTheEnd) {
  InstallFixture f;
  f.events->send(install_event::Status{Text::downloading_modpack});
  f.events->send(install_event::Progress{0.25F});
  f.events->send(install_event::Progress{0.5F});
  f.app->take_in_updates(f.context);
  auto installing = std::get<phase::Installing>(f.app->phase);
  EXPECT_EQ(installing.message.english(), "Downloading the modpack…");
  EXPECT_FLOAT_EQ(installing.progress, 0.5F);

  f.events->send(install_event::Status{Text::reading_modpack});
  f.app->take_in_updates(f.context);
  EXPECT_FLOAT_EQ(std::get<phase::Installing>(f.app->phase).progress, 0.5F);

  f.events->send(install_event::Failed{Text::modpack_download_failed});
  f.events->send(install_event::Status{Text::applying_configuration});
  f.events->send(install_event::Progress{0.9F});
  int redraws = f.context.redraws;
  f.app->take_in_updates(f.context);
  ASSERT_TRUE(std::holds_alternative<phase::Failed>(f.app->phase));
  EXPECT_EQ(std::get<phase::Failed>(f.app->phase).message.english(),
            "Couldn't download the modpack. Check your connection and retry.");
  EXPECT_FALSE(f.app->install_events.has_value());
  EXPECT_EQ(f.context.redraws, redraws + 1);
}

TEST(InstallerAppTest, FinishedDropsTheChannelAndStopsAskingForFrames) {
  InstallFixture f;
  f.events->send(install_event::Finished{});
  f.app->take_in_updates(f.context);
  EXPECT_TRUE(std::holds_alternative<phase::Done>(f.app->phase));
  EXPECT_FALSE(f.app->install_events.has_value());
  int redraws = f.context.redraws;
  f.app->take_in_updates(f.context);
  EXPECT_EQ(f.context.redraws, redraws);
}

TEST(InstallerAppTest, AWorkerThatVanishesWithoutItsLastWordFailsTheRun) {
  InstallFixture f;
  f.events->send(install_event::Status{Text::applying_configuration});
  f.events.reset();
  f.app->take_in_updates(f.context);
  ASSERT_TRUE(std::holds_alternative<phase::Failed>(f.app->phase));
  EXPECT_EQ(std::get<phase::Failed>(f.app->phase).message.english(),
            "The installation stopped unexpectedly. Please retry.");
  EXPECT_FALSE(f.app->install_events.has_value());
}

TEST(InstallerAppTest, FolderChangeKeepsGameFolderAndRereadsState) {
  AppFixture f;
  f.make_ready_with_warning();
  TempDir chosen;
  write_text(chosen / "launcher_profiles.json", "{}");
  write_text(f.paths.state_dir / "installed.json", R"({"modpack_version": "1", "mc_version": "1.21"})");
  f.app->services.pick_folder = [&](const std::string& title) {
    EXPECT_EQ(title, "Pick it");
    return std::optional(chosen.path());
  };
  f.app->choose_minecraft_folder("Pick it");
  EXPECT_EQ(f.app->paths->minecraft_dir, chosen.path());
  EXPECT_EQ(f.app->paths->game_dir, f.paths.game_dir);
  EXPECT_FALSE(f.app->warning.has_value());
  EXPECT_TRUE(f.app->installed.has_value());
  EXPECT_EQ(f.app->action_label().english(), "Update to 2.0.1.21");

  f.app->services.pick_folder = [](const std::string&) { return std::optional<std::filesystem::path>(); };
  auto before = f.app->paths;
  f.app->choose_minecraft_folder("Pick it");
  EXPECT_EQ(f.app->paths, before);
}

}  // namespace
}  // namespace varnel
