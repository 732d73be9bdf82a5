#include "ui/window_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/build_config.h"
#include "support/catalog_builder.h"
#include "view_fixture.h"

namespace varnel {
namespace {

using testing::colour;
using testing::ViewFixture;

// Enough frames for ImGui to size the auto-sized footer panel.
void settle(ViewFixture& f) {
  f.frame();
  f.frame();
}

std::string state_of(const InstallerApp& app) {
  std::string text = "startup " + std::to_string(app.startup.index()) + " phase " +
                     std::to_string(app.phase.index()) + " selected " + std::to_string(app.selected);
  if (app.paths) text += " folder " + app.paths->minecraft_dir.string();
  if (app.warning) text.append(" warning ").append(app.warning->english());
  if (app.installed) text += " installed " + app.installed->modpack_version;
  if (const auto* installing = std::get_if<phase::Installing>(&app.phase))
    text.append(" ").append(installing->message.english());
  return text;
}

TEST(WindowLayoutTest, HeaderAndFooterFrameTheLoadingView) {
  ViewFixture f;
  settle(f);
  const auto& fonts = f.ui.display().fonts;
  const auto* title = f.ui.find("Varnel Client Installer");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font, fonts.heading);
  ASSERT_NE(f.ui.find("Installs Varnel Client into the official Minecraft launcher."), nullptr);
  const auto* loading = f.ui.find("Loading versions…");
  ASSERT_NE(loading, nullptr);
  EXPECT_GT(loading->min.y, title->max.y);

  ImU32 grey = colour(135, 135, 135);
  ImU32 link =
      ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered]) | IM_COL32_A_MASK;
  struct Item {
    const char* text;
    ImU32 colour;
  };
  float row_y = 0.0F;
  float previous_right = 0.0F;
  for (const auto& item : {Item{"By installing you agree to our", grey}, Item{"Terms of Service", link},
                           Item{"and", grey}, Item{"Privacy Policy", link}, Item{".", grey}}) {
    const auto* run = f.ui.find(item.text);
    ASSERT_NE(run, nullptr) << item.text;
    EXPECT_EQ(run->colour, item.colour) << item.text;
    EXPECT_EQ(run->font, fonts.footer) << item.text;
    EXPECT_GT(run->min.x, previous_right) << item.text << " stands after the item before it";
    if (row_y == 0.0F) row_y = run->min.y;
    const auto* first = f.ui.find("By installing you agree to our");
    EXPECT_TRUE(run->min.y < first->max.y && run->max.y > first->min.y)
        << item.text << " stands in the same row";
    previous_right = run->max.x;
  }
  EXPECT_GT(row_y, 350.0F) << "the footer sits at the bottom of the window";
  EXPECT_EQ(f.ui.find("Install"), nullptr);
}

TEST(WindowLayoutTest, StartupFailureShowsTheMessageUnderARedHeading) {
  ViewFixture f;
  f.app.startup = startup::Failed{Text::appdata_missing};
  settle(f);
  const auto* heading = f.ui.find("Couldn't start up:");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->colour, colour(255, 0, 0));
  const auto* message = f.ui.find("APPDATA is not set — this installer runs on Windows.");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->colour, ImGui::GetColorU32(ImGuiCol_Text));
  EXPECT_GT(message->min.y, heading->max.y);
  EXPECT_FALSE(f.ui.shows("Loading versions…"));
  EXPECT_FALSE(f.ui.shows("Retry"));
}

TEST(WindowLayoutTest, LongTextWrapsAtThePanelAndNeverScrolls) {
  ViewFixture f;
  std::string message;
  for (int i = 0; i < 120; ++i) message += "Something went wrong somewhere. ";
  message.pop_back();
  f.app.startup = startup::Failed{WindowText::verbatim(message)};
  settle(f);
  EXPECT_TRUE(f.ui.shows("Something went wrong somewhere. Something went wrong"));
  for (const auto& run : f.ui.texts()) EXPECT_LE(run.max.x, 540.0F) << run.text;
  float title_y = f.ui.find("Varnel Client Installer")->min.y;

  f.ui.io().MousePos = ImVec2(270.0F, 200.0F);
  f.ui.io().MouseWheel = -20.0F;
  f.frame();
  f.frame();
  EXPECT_EQ(f.ui.find("Varnel Client Installer")->min.y, title_y);
  // The footer keeps its place above the cut-off text.
  const auto* footer = f.ui.find("By installing you agree to our");
  ASSERT_NE(footer, nullptr);
  EXPECT_GT(footer->min.y, 350.0F);
}

TEST(WindowLayoutTest, FooterWrapsOntoASecondLineInANarrowWindow) {
  ViewFixture wide;
  settle(wide);
  ViewFixture narrow(230.0F, 400.0F);
  settle(narrow);
  const auto* first = narrow.ui.find("By installing you agree to our");
  const auto* last = narrow.ui.find("Privacy Policy");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->min.y, first->max.y) << "the links continue on a new line";
  for (const auto& run : narrow.ui.texts()) EXPECT_LE(run.max.x, 230.0F) << run.text;
  // The footer panel grows upwards to hold the second line.
  EXPECT_LT(first->min.y, wide.ui.find("By installing you agree to our")->min.y - 5.0F);
}

TEST(WindowLayoutTest, FooterLinksOpenTheLegalPagesAndChangeNothingElse) {
  struct Case {
    const char* link;
    const char* page;
  };
  const std::string site(build_config::website_url);
  for (const auto& c : {Case{"Terms of Service", "/legal/terms"}, Case{"Privacy Policy", "/legal/privacy"}}) {
    for (int state = 0; state < 4; ++state) {
      SCOPED_TRACE(std::string(c.link) + " in state " + std::to_string(state));
      ViewFixture f;
      if (state == 1)
        f.app.startup = startup::Failed{WindowText::verbatim("versions.json lists no versions")};
      if (state >= 2) f.make_ready();
      if (state == 3) {
        f.app.warning = Text::launcher_running;
        f.app.phase = phase::Failed{Text::modpack_download_failed};
      }
      settle(f);
      std::string before = state_of(f.app);
      f.click(c.link);
      EXPECT_EQ(f.opened_urls, std::vector<std::string>{site + c.page});
      EXPECT_EQ(state_of(f.app), before);
      EXPECT_TRUE(f.started.empty());
      EXPECT_TRUE(f.picker_titles.empty());
    }
  }
}

// A translation may give both links the same words.
TEST(WindowLayoutTest, FooterLinksWithTheSameWordsOpenEachItsOwnPage) {
  const Language same_words = Language::from_catalog(
      "xx", testing::compiled_catalog({{"Terms of Service", "Legal"}, {"Privacy Policy", "Legal"}}));
  const std::string site(build_config::website_url);
  for (auto [id, page] : {std::pair{"terms", "/legal/terms"}, std::pair{"privacy", "/legal/privacy"}}) {
    SCOPED_TRACE(id);
    ViewFixture f(540.0F, 400.0F, 1.0F, same_words);
    settle(f);
    f.click_on(id);
    EXPECT_EQ(f.opened_urls, std::vector<std::string>{site + page});
  }
}

TEST(WindowLayoutTest, ScaledDisplayDrawsLargerTextInTheSameLayout) {
  ViewFixture normal;
  settle(normal);
  ViewFixture doubled(540.0F, 400.0F, 2.0F);
  settle(doubled);
  for (const char* text : {"Varnel Client Installer", "Loading versions…", "Terms of Service"}) {
    const auto* small = normal.ui.find(text);
    const auto* large = doubled.ui.find(text);
    ASSERT_NE(small, nullptr) << text;
    ASSERT_NE(large, nullptr) << text;
    EXPECT_NEAR((large->max.x - large->min.x) / (small->max.x - small->min.x), 2.0F, 0.1F) << text;
    EXPECT_NEAR(large->min.y / small->min.y, 2.0F, 0.1F) << text;
  }
}

}  // namespace
}  // namespace varnel
