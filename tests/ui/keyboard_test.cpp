// The window without a mouse: Tab and Shift+Tab through everything a player
// can press, Space and Enter to press it, the arrows, Enter and Escape in
// the open version list; and no focus frame for a player who uses the mouse.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "view_fixture.h"

namespace varnel {
namespace {

using testing::ViewFixture;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.make_ready();
    f.frame();
    f.frame();
  }

  // The focused texts after pressing Tab (or Shift+Tab) `count` times.
  std::vector<std::string> tab_through(int count, bool shift = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
      f.press(ImGuiKey_Tab, shift);
      seen.push_back(f.focused());
    }
    return seen;
  }

  ViewFixture f;
};

TEST_F(KeyboardTest, TabAndShiftTabGoThroughTheFormInReadingOrderAndWrapAround) {
  EXPECT_EQ(f.focused(), "") << "no focus frame before a key is pressed";
  EXPECT_EQ(tab_through(6),
            (std::vector<std::string>{"Change folder…", "Minecraft 1.21.1", "Install", "Terms of Service",
                                      "Privacy Policy", "Change folder…"}));
  EXPECT_EQ(tab_through(6, true),
            (std::vector<std::string>{"Privacy Policy", "Terms of Service", "Install", "Minecraft 1.21.1",
                                      "Change folder…", "Privacy Policy"}));
}

TEST_F(KeyboardTest, SpaceAndEnterPressTheFocusedButtonOrLink) {
  for (ImGuiKey key : {ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
    SCOPED_TRACE(key);
    f.picker_titles.clear();
    f.opened_urls.clear();
    tab_through(1);
    ASSERT_EQ(f.focused(), "Change folder…");
    f.press(key);
    EXPECT_EQ(f.picker_titles.size(), 1U);
    tab_through(3);
    ASSERT_EQ(f.focused(), "Terms of Service");
    f.press(key);
    ASSERT_EQ(f.opened_urls.size(), 1U);
    EXPECT_TRUE(f.opened_urls[0].ends_with("/legal/terms")) << f.opened_urls[0];
    tab_through(1);
    f.press(key);
    ASSERT_EQ(f.opened_urls.size(), 2U);
    EXPECT_TRUE(f.opened_urls[1].ends_with("/legal/privacy")) << f.opened_urls[1];
  }
  tab_through(3);
  ASSERT_EQ(f.focused(), "Install");
  EXPECT_TRUE(f.started.empty());
  f.press(ImGuiKey_Enter);
  ASSERT_EQ(f.started.size(), 1U);
  EXPECT_EQ(f.started[0].entry.mc_version, "1.21.1");
}

TEST_F(KeyboardTest, ArrowsAndEnterChooseInTheOpenListAndEscapeClosesIt) {
  tab_through(2);
  ASSERT_EQ(f.focused(), "Minecraft 1.21.1");
  f.press(ImGuiKey_Space);
  ASSERT_EQ(f.ui.find_all("Minecraft 1.20.4").size(), 1U) << "the list is open: " << f.ui.screen_text();
  // The list opens on the selected version.
  EXPECT_EQ(f.focused(), "Minecraft 1.21.1");
  f.press(ImGuiKey_DownArrow);
  EXPECT_EQ(f.focused(), "Minecraft 1.20.4");
  // Tab leaves the open list alone.
  f.press(ImGuiKey_Tab);
  EXPECT_EQ(f.focused(), "Minecraft 1.20.4");
  f.press(ImGuiKey_Enter);
  EXPECT_EQ(f.app.selected, 1U);
  EXPECT_TRUE(f.ui.find_all("Minecraft 1.21.1").empty()) << "the list is closed: " << f.ui.screen_text();

  f.press(ImGuiKey_Enter);
  ASSERT_EQ(f.ui.find_all("Minecraft 1.21.1").size(), 1U) << f.ui.screen_text();
  f.press(ImGuiKey_UpArrow);
  EXPECT_EQ(f.focused(), "Minecraft 1.21.1");
  f.press(ImGuiKey_Escape);
  EXPECT_TRUE(f.ui.find_all("Minecraft 1.21.1").empty()) << "the list is closed: " << f.ui.screen_text();
  EXPECT_EQ(f.app.selected, 1U) << "Escape chooses nothing";
  // Tab goes on from the picker.
  EXPECT_EQ(tab_through(1), std::vector<std::string>{"Install"});
}

TEST_F(KeyboardTest, RetryAndReCheckAreStopsAndADisabledButtonIsPassedBy) {
  f.app.phase = phase::Failed{Text::modpack_download_failed};
  f.frame();
  EXPECT_EQ(tab_through(3), (std::vector<std::string>{"Change folder…", "Minecraft 1.21.1", "Retry"}));
  f.press(ImGuiKey_Space);
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));

  f.app.warning = Text::launcher_running;
  f.frame();
  EXPECT_EQ(tab_through(4, true),
            (std::vector<std::string>{"Privacy Policy", "Terms of Service", "Re-check", "Minecraft 1.21.1"}));
}

TEST_F(KeyboardTest, AMouseUserSeesNoFocusFrame) {
  f.click("Change folder…");
  EXPECT_EQ(f.picker_titles.size(), 1U);
  EXPECT_EQ(f.focused(), "");
  // After the keyboard was used, the mouse takes the frame away again.
  tab_through(1);
  EXPECT_NE(f.focused(), "");
  f.click("Terms of Service");
  EXPECT_EQ(f.opened_urls.size(), 1U);
  EXPECT_EQ(f.focused(), "");
}

}  // namespace
}  // namespace varnel
