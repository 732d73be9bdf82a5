#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <string>

#include "environment/readiness.h"
#include "install/installed.h"
#include "platform/platform.h"
#include "support/catalog_builder.h"
#include "view_fixture.h"

namespace varnel {
namespace {

using testing::colour;
using testing::ViewFixture;
using testing::write_text;

constexpr const char* hint = "Fix the warning above — or pick your Minecraft folder with “Change folder…”.";
constexpr const char* never_run =
    "Run the Minecraft launcher once and sign in, then run this installer again.";

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.make_ready();
    f.frame();
    f.frame();
  }
  ViewFixture f;
};

TEST_F(MainFormTest, ShowsTheFolderInMonospaceBesideItsCaption) {
  const auto* caption = f.ui.find("Minecraft folder:");
  const auto* folder = f.ui.find(platform::path_text(f.app.paths->minecraft_dir));
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(folder, nullptr) << f.ui.screen_text();
  EXPECT_EQ(folder->font, f.ui.display().fonts.mono);
  EXPECT_GT(folder->min.x, caption->max.x);
  EXPECT_NEAR(folder->max.y, caption->max.y, 2.0F);
  for (const char* text : {"Change folder…", "Minecraft version", "Minecraft 1.21.1", "Install"}) {
    EXPECT_NE(f.ui.find(text), nullptr) << text;
  }
  EXPECT_FALSE(f.ui.shows(hint));
  EXPECT_FALSE(f.ui.shows("Re-check"));
}

TEST_F(MainFormTest, ActionReadsInstallOrUpdateToTheSelectedVersion) {
  struct Case {
    bool recorded;
    std::size_t selected;
    const char* label;
  };
  for (const auto& c : {Case{false, 0, "Install"}, Case{false, 1, "Install"},
                        Case{true, 0, "Update to 1.4.0"}, Case{true, 1, "Update to 1.3.2"}}) {
    // Any record gives the update wording, also one of the selected version.
    if (c.recorded)
      f.app.installed = Installed{"1.4.0", "1.21.1", {}};
    else
      f.app.installed.reset();
    f.app.selected = c.selected;
    f.frame();
    EXPECT_NE(f.ui.find(c.label), nullptr) << c.label << " in: " << f.ui.screen_text();
  }
}

TEST_F(MainFormTest, ChoosingAVersionInThePickerSelectsIt) {
  f.app.installed = Installed{"1.4.0", "1.21.1", {}};
  f.frame();
  f.click("Minecraft 1.21.1");
  ASSERT_NE(f.ui.find("Minecraft 1.20.4"), nullptr) << "the list is open: " << f.ui.screen_text();
  f.click("Minecraft 1.20.4");
  EXPECT_EQ(f.app.selected, 1U);
  EXPECT_EQ(f.ui.find_all("Minecraft 1.21.1").size(), 0U) << "the list closed again";
  EXPECT_NE(f.ui.find("Minecraft 1.20.4"), nullptr);
  EXPECT_NE(f.ui.find("Update to 1.3.2"), nullptr);

  // Choosing the entry that is already selected changes nothing.
  f.click("Minecraft 1.20.4");
  auto entries = f.ui.find_all("Minecraft 1.20.4");
  ASSERT_EQ(entries.size(), 2U) << "the closed box and the highlighted list entry";
  f.click_at(entries.back().centre());
  EXPECT_EQ(f.app.selected, 1U);
  EXPECT_TRUE(f.started.empty());
}

TEST_F(MainFormTest, CatalogTextsShowInFullEvenWithNumberSigns) {
  // ImGui would hide what follows "##" in a widget label.
  f.app.catalog->versions[0].label = "Snapshot ##2";
  f.app.catalog->versions[0].modpack_version = "2.0##rc";
  f.app.installed = Installed{"1.4.0", "1.21.1", {}};
  f.frame();
  EXPECT_NE(f.ui.find("Snapshot ##2"), nullptr) << f.ui.screen_text();
  EXPECT_NE(f.ui.find("Update to 2.0##rc"), nullptr) << f.ui.screen_text();
  // A last "#" beside the button's own identifier.
  f.app.catalog->versions[0].modpack_version = "2.0#";
  f.frame();
  EXPECT_NE(f.ui.find("Update to 2.0#"), nullptr) << f.ui.screen_text();
}

TEST_F(MainFormTest, InstallStartsTheWorkerWithCopiesOfTheChoice) {
  f.app.selected = 1;
  f.frame();
  f.click("Install");
  ASSERT_EQ(f.started.size(), 1U);
  EXPECT_EQ(f.started[0].entry, f.app.catalog->versions[1]);
  EXPECT_EQ(f.started[0].paths, *f.app.paths);
  const auto* installing = std::get_if<phase::Installing>(&f.app.phase);
  ASSERT_NE(installing, nullptr);
  EXPECT_EQ(installing->message.english(), "Starting…");
  EXPECT_EQ(installing->progress, -1.0F);
  EXPECT_TRUE(f.app.install_events.has_value());

  // The worker's messages reach the application through the new channel,
  // and its redraw handle is the shell's.
  f.started[0].events.send(install_event::Status{Text::downloading_modpack});
  InstallEvent event;
  EXPECT_EQ(f.app.install_events->try_receive(event), Received::message);
  f.started[0].redraw();
  EXPECT_EQ(f.context.handle_calls, 1);

  EXPECT_TRUE(f.ui.shows("Starting…"));
  EXPECT_EQ(f.ui.find("Install"), nullptr);
  EXPECT_NE(f.ui.find("Change folder…"), nullptr) << "the form above the action area stays";
}

TEST_F(MainFormTest, WarningDisablesTheActionUntilARecheckClearsIt) {
  std::filesystem::remove(f.app.paths->launcher_profiles);
  f.app.warning = Text::launcher_never_run;
  f.frame();
  const auto* warning = f.ui.find(never_run);
  ASSERT_NE(warning, nullptr) << f.ui.screen_text();
  EXPECT_EQ(warning->colour, colour(224, 128, 0));
  const auto* shown_hint = f.ui.find(hint);
  ASSERT_NE(shown_hint, nullptr) << f.ui.screen_text();
  EXPECT_EQ(shown_hint->font, f.ui.display().fonts.small);
  EXPECT_GT(shown_hint->min.y, f.ui.find("Install")->max.y);

  f.click("Install");
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));

  // Still not ready: the warning stays.
  f.click("Re-check");
  EXPECT_EQ(f.app.warning, WindowText(Text::launcher_never_run));
  EXPECT_TRUE(f.ui.shows(hint));

  write_text(f.app.paths->launcher_profiles, "{}");
  f.click("Re-check");
  EXPECT_FALSE(f.app.warning.has_value());
  EXPECT_FALSE(f.ui.shows(never_run));
  EXPECT_FALSE(f.ui.shows(hint));
  EXPECT_EQ(f.ui.find("Re-check"), nullptr);
  f.click("Install");
  EXPECT_EQ(f.started.size(), 1U);
}

TEST_F(MainFormTest, WarningStaysAboveTheStatusViewsWithoutTheHint) {
  f.app.warning = Text::launcher_running;
  f.app.phase = phase::Installing{Text::checking_installation, -1.0F};
  f.frame();
  EXPECT_NE(f.ui.find("Close the Minecraft launcher before installing."), nullptr);
  EXPECT_NE(f.ui.find("Re-check"), nullptr);
  EXPECT_NE(f.ui.find("Checking your Minecraft installation…"), nullptr);
  EXPECT_FALSE(f.ui.shows(hint));
  EXPECT_GT(f.ui.find("Checking your Minecraft installation…")->min.y, f.ui.find("Re-check")->max.y);
}

// A translation may give two buttons the same words.
TEST(MainFormButtonsTest, ButtonsWithTheSameWordsEachDoTheirOwn) {
  const Language same_words = Language::from_catalog(
      "xx", testing::compiled_catalog({{"Re-check", "Again"}, {"Change folder…", "Again"}}));
  for (const char* id : {"recheck", "change_folder"}) {
    SCOPED_TRACE(id);
    ViewFixture f(540.0F, 400.0F, 1.0F, same_words);
    f.make_ready();
    std::filesystem::remove(f.app.paths->launcher_profiles);
    f.app.warning = Text::launcher_never_run;
    f.frame();
    f.frame();
    write_text(f.app.paths->launcher_profiles, "{}");
    f.click_on(id);
    bool rechecked = !f.app.warning.has_value();
    EXPECT_EQ(rechecked, id == std::string_view("recheck"));
    EXPECT_EQ(f.picker_titles.size(), id == std::string_view("change_folder") ? 1U : 0U);
  }
}

TEST_F(MainFormTest, CancelledFolderPickerChangesNothing) {
  InstallPaths before = *f.app.paths;
  f.click("Change folder…");
  ASSERT_EQ(f.picker_titles,
            std::vector<std::string>{"Select your Minecraft folder (the one with launcher_profiles.json)"});
  EXPECT_EQ(*f.app.paths, before);
  EXPECT_FALSE(f.app.warning.has_value());
  EXPECT_FALSE(f.app.installed.has_value());
}

TEST_F(MainFormTest, ChosenFolderReplacesTheLauncherPathsAndItsWarning) {
  InstallPaths before = *f.app.paths;
  ASSERT_TRUE(write_installed(before.state_dir, Installed{"1.3.2", "1.20.4", {}}));

  // A folder without launcher_profiles.json: the warning shows in the same
  // frame, and the record is read again from the unchanged state folder.
  auto empty = f.appdata / "Empty Folder";
  std::filesystem::create_directories(empty);
  f.picker_answer = empty;
  f.click("Change folder…");
  EXPECT_EQ(f.app.paths->minecraft_dir, empty);
  EXPECT_EQ(f.app.paths->launcher_profiles, empty / "launcher_profiles.json");
  EXPECT_EQ(f.app.paths->versions_dir, empty / "versions");
  EXPECT_EQ(f.app.paths->game_dir, before.game_dir);
  EXPECT_EQ(f.app.paths->state_dir, before.state_dir);
  EXPECT_EQ(f.app.warning, WindowText(Text::launcher_never_run));
  EXPECT_TRUE(f.ui.shows(never_run));
  EXPECT_TRUE(f.ui.shows(hint));
  EXPECT_NE(f.ui.find(platform::path_text(empty)), nullptr);
  EXPECT_NE(f.ui.find("Update to 1.4.0"), nullptr) << f.ui.screen_text();

  // A folder the launcher has run in clears it.
  auto other = f.appdata / "other-launcher";
  write_text(other / "launcher_profiles.json", "{}");
  f.picker_answer = other;
  f.click("Change folder…");
  EXPECT_EQ(f.app.paths->minecraft_dir, other);
  EXPECT_EQ(f.app.paths->game_dir, before.game_dir);
  EXPECT_FALSE(f.app.warning.has_value());
  EXPECT_FALSE(f.ui.shows(hint));
}

}  // namespace
}  // namespace varnel
