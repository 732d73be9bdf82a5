#include "ui/status_views.h"

#include <gtest/gtest.h>

#include <string>

#include "view_fixture.h"

namespace varnel {
namespace {

using testing::colour;
using testing::ViewFixture;

constexpr const char* hint = "Fix the warning above — or pick your Minecraft folder with “Change folder…”.";

class StatusViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.make_ready();
    f.frame();
  }
  bool shows_percentage() const {
    for (const auto& run : f.ui.texts()) {
      if (run.text.find('%') != std::string::npos) return true;
    }
    return false;
  }
  ViewFixture f;
};

TEST_F(StatusViewsTest, InstallingShowsTheMessageOverASpinnerOrABar) {
  struct Case {
    float progress;
    const char* percentage;
  };
  for (const auto& c : {Case{-1.0F, nullptr}, Case{-0.5F, nullptr}, Case{0.0F, "0%"}, Case{0.5F, "50%"},
                        Case{1.0F, "100%"}, Case{1.7F, "100%"}}) {
    SCOPED_TRACE(c.progress);
    f.app.phase = phase::Installing{Text::downloading_modpack, c.progress};
    f.frame();
    const auto* message = f.ui.find("Downloading the modpack…");
    ASSERT_NE(message, nullptr) << f.ui.screen_text();
    if (c.percentage == nullptr) {
      EXPECT_FALSE(shows_percentage()) << f.ui.screen_text();
    } else {
      const auto* bar_text = f.ui.find(c.percentage);
      ASSERT_NE(bar_text, nullptr) << f.ui.screen_text();
      EXPECT_GT(bar_text->min.y, message->max.y);
    }
    EXPECT_EQ(f.ui.find("Install"), nullptr);
    EXPECT_EQ(f.ui.find("Retry"), nullptr);
  }
}

TEST_F(StatusViewsTest, DoneShowsTheCompletionMessageInGreen) {
  f.app.phase = phase::Done{};
  f.frame();
  const auto* done = f.ui.find("Done! Open the Minecraft launcher, choose “Varnel Client”, and click Play.");
  ASSERT_NE(done, nullptr) << f.ui.screen_text();
  EXPECT_EQ(done->colour, colour(46, 160, 67));
  EXPECT_EQ(f.ui.find("Install"), nullptr);
  EXPECT_EQ(f.ui.find("Retry"), nullptr);
}

TEST_F(StatusViewsTest, RetryReturnsToTheIdleFormWithoutTheFailure) {
  const char* failure = "Couldn't download the modpack. Check your connection and retry.";
  for (bool warned : {false, true}) {
    SCOPED_TRACE(warned ? "with a warning" : "without a warning");
    if (warned) f.app.warning = Text::launcher_running;
    f.app.selected = 1;
    f.app.phase = phase::Failed{Text::modpack_download_failed};
    f.frame();
    const auto* shown = f.ui.find(failure);
    ASSERT_NE(shown, nullptr) << f.ui.screen_text();
    EXPECT_EQ(shown->colour, colour(255, 0, 0));
    EXPECT_EQ(f.ui.find("Install"), nullptr);

    f.click("Retry");
    EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));
    EXPECT_EQ(f.app.selected, 1U);
    EXPECT_FALSE(f.ui.shows(failure));
    EXPECT_EQ(f.ui.find("Retry"), nullptr);
    ASSERT_NE(f.ui.find("Install"), nullptr);
    EXPECT_EQ(f.ui.shows(hint), warned);
    EXPECT_TRUE(f.started.empty()) << "nothing starts by itself";

    f.click("Install");
    EXPECT_EQ(f.started.size(), warned ? 0U : 1U);
    f.app.phase = phase::Idle{};
    f.started.clear();
  }
}

}  // namespace
}  // namespace varnel
