// What a screen reader is given of each view: the elements in the order Tab
// follows, with their roles, names, values, states and rectangles; and the
// requests of assistive software, which do what a click does.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "view_fixture.h"

namespace varnel {
namespace {

using accessibility::Element;
using accessibility::Request;
using accessibility::Role;
using testing::ViewFixture;

constexpr const char* hint = "Fix the warning above — or pick your Minecraft folder with “Change folder…”.";
constexpr const char* done_text =
    "Done! Open the Minecraft launcher, choose “Varnel Client”, and click Play.";

std::vector<std::string> ids(const accessibility::Tree& tree) {
  std::vector<std::string> result;
  for (const Element& element : tree.elements) result.push_back(element.id);
  return result;
}

const std::vector<std::string> header = {"title", "subtitle"};
const std::vector<std::string> form = {"title",       "subtitle",      "folder_label",
                                       "folder_path", "change_folder", "version_picker"};
const std::vector<std::string> footer = {"footer_agree", "terms", "footer_and", "privacy", "footer_period"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& middle,
                                const std::vector<std::string>& last = footer) {
  first.insert(first.end(), middle.begin(), middle.end());
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.make_ready();
    f.frame();
    f.frame();
  }

  const Element& element(std::string_view id) {
    const Element* found = f.tree.find(id);
    if (found == nullptr) {
      ADD_FAILURE() << "no element " << id;
      static const Element none;
      return none;
    }
    return *found;
  }

  std::string focused() const {
    const Element* focused = f.tree.focused();
    return focused != nullptr ? focused->id : "";
  }

  ViewFixture f;
};

TEST_F(AccessibilityTest, EveryViewGivesItsElementsInReadingOrderInsideTheWindow) {
  struct Case {
    const char* view;
    std::function<void(ViewFixture&)> show;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"ready", [](ViewFixture&) {}, joined(form, {"action"})},
      {"ready with a warning", [](ViewFixture& f) { f.app.warning = Text::launcher_running; },
       joined(form, {"warning", "recheck", "action", "action_hint"})},
      {"installing, no share known",
       [](ViewFixture& f) {
         f.app.phase = phase::Installing{Text::checking_installation, -1.0F};
       },
       joined(form, {"status", "spinner"})},
      {"installing with a bar",
       [](ViewFixture& f) {
         f.app.phase = phase::Installing{WindowText::verbatim("Downloading mods… (3/12)"), 0.427F};
       },
       joined(form, {"status", "progress"})},
      {"done", [](ViewFixture& f) { f.app.phase = phase::Done{}; }, joined(form, {"done"})},
      {"failed",
       [](ViewFixture& f) {
         f.app.phase = phase::Failed{WindowText::verbatim("Couldn't download the modpack.")};
       },
       joined(form, {"failure", "retry"})},
      {"loading", [](ViewFixture& f) { f.app.startup = startup::Loading{}; },
       joined(header, {"spinner", "loading"})},
      {"startup failure",
       [](ViewFixture& f) {
         f.app.startup = startup::Failed{WindowText::verbatim("Couldn't reach the content server.")};
       },
       joined(header, {"startup_failure_heading", "startup_failure"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    ViewFixture view;
    view.make_ready();
    c.show(view);
    view.frame();
    view.frame();
    EXPECT_EQ(ids(view.tree), c.ids);
    float last_top = -1.0F;
    for (const Element& e : view.tree.elements) {
      SCOPED_TRACE(e.id);
      EXPECT_GE(e.bounds.left, 0.0F);
      EXPECT_GE(e.bounds.top, 0.0F);
      EXPECT_GT(e.bounds.width, 0.0F);
      EXPECT_GT(e.bounds.height, 0.0F);
      EXPECT_LE(e.bounds.left + e.bounds.width, 540.0F);
      EXPECT_LE(e.bounds.top + e.bounds.height, 400.0F);
      // Reading order: never further up than the element before, beyond a
      // line's rounding.
      EXPECT_GE(e.bounds.top + 1.0F, last_top);
      last_top = e.bounds.top;
      EXPECT_FALSE(e.focused) << "no focus before the keyboard is used";
    }
  }
}

TEST_F(AccessibilityTest, TheReadyFormNamesItsTextsAndControls) {
  struct Expected {
    const char* id;
    Role role;
    const char* name;
    bool focusable;
  };
  const Expected expected[] = {
      {"title", Role::static_text, "Varnel Client Installer", false},
      {"subtitle", Role::static_text, "Installs Varnel Client into the official Minecraft launcher.", false},
      {"folder_label", Role::static_text, "Minecraft folder:", false},
      {"change_folder", Role::push_button, "Change folder…", true},
      {"version_picker", Role::combo_box, "Minecraft version", true},
      {"action", Role::push_button, "Install", true},
      {"footer_agree", Role::static_text, "By installing you agree to our", false},
      {"terms", Role::link, "Terms of Service", true},
      {"footer_and", Role::static_text, "and", false},
      {"privacy", Role::link, "Privacy Policy", true},
      {"footer_period", Role::static_text, ".", false},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const Element& got = element(e.id);
    EXPECT_EQ(got.role, e.role);
    EXPECT_EQ(got.name, e.name);
    EXPECT_EQ(got.focusable, e.focusable);
    EXPECT_FALSE(got.unavailable);
    EXPECT_FALSE(got.live);
  }
  EXPECT_TRUE(element("folder_path").name.ends_with(".minecraft")) << element("folder_path").name;
  EXPECT_EQ(element("version_picker").value, "Minecraft 1.21.1");
  EXPECT_FALSE(element("version_picker").expanded);
  // Every rectangle is where the text is drawn.
  const auto* drawn = f.ui.find("Install");
  ASSERT_NE(drawn, nullptr);
  const auto& bounds = element("action").bounds;
  EXPECT_LE(bounds.left, drawn->min.x);
  EXPECT_GE(bounds.left + bounds.width, drawn->max.x);
  EXPECT_LE(bounds.top, drawn->min.y);
  EXPECT_GE(bounds.top + bounds.height, drawn->max.y);

  f.app.installed = Installed{};
  f.app.installed->modpack_version = "1.3.0";
  f.frame();
  EXPECT_EQ(element("action").name, f.app.action_label().english());
}

TEST_F(AccessibilityTest, AWarningMakesTheActionUnavailable) {
  f.app.warning = Text::launcher_running;
  f.frame();
  EXPECT_EQ(element("warning").name, "Close the Minecraft launcher before installing.");
  EXPECT_EQ(element("recheck").role, Role::push_button);
  EXPECT_TRUE(element("action").unavailable);
  EXPECT_FALSE(element("action").focusable);
  EXPECT_EQ(element("action_hint").name, hint);
}

TEST_F(AccessibilityTest, StatusCompletionAndFailureAreLiveAndTheBarHasItsShare) {
  f.app.phase = phase::Installing{WindowText::verbatim("Downloading mods… (3/12)"), 0.427F};
  f.frame();
  EXPECT_EQ(element("status").name, "Downloading mods… (3/12)");
  EXPECT_TRUE(element("status").live);
  EXPECT_EQ(element("progress").role, Role::progress_bar);
  EXPECT_EQ(element("progress").value, "42%");
  EXPECT_EQ(element("progress").percent, 42.0F);

  f.app.phase = phase::Installing{Text::checking_installation, -1.0F};
  f.frame();
  EXPECT_EQ(element("spinner").role, Role::busy_indicator);
  EXPECT_TRUE(element("spinner").busy);

  f.app.phase = phase::Done{};
  f.frame();
  EXPECT_EQ(element("done").name, done_text);
  EXPECT_TRUE(element("done").live);

  f.app.phase = phase::Failed{WindowText::verbatim("Couldn't download the modpack.")};
  f.frame();
  EXPECT_EQ(element("failure").name, "Couldn't download the modpack.");
  EXPECT_TRUE(element("failure").live);
  EXPECT_EQ(element("retry").name, "Retry");
  EXPECT_TRUE(element("retry").focusable);
}

TEST_F(AccessibilityTest, TheOpenPickerListsItsItemsAfterItselfWithTheChosenOneSelected) {
  f.click("Minecraft 1.21.1");
  ASSERT_TRUE(element("version_picker").expanded);
  auto all = ids(f.tree);
  EXPECT_EQ(all, joined(form, {"version_item_0", "version_item_1", "action"}));
  EXPECT_EQ(element("version_item_0").role, Role::list_item);
  EXPECT_EQ(element("version_item_0").name, "Minecraft 1.21.1");
  EXPECT_TRUE(element("version_item_0").selected);
  EXPECT_EQ(element("version_item_1").name, "Minecraft 1.20.4");
  EXPECT_FALSE(element("version_item_1").selected);
  EXPECT_EQ(element("version_item_1").parent_id, "version_picker");
}

TEST_F(AccessibilityTest, TabMovesTheFocusedElementInReadingOrder) {
  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    f.press(ImGuiKey_Tab);
    seen.push_back(focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"change_folder", "version_picker", "action", "terms", "privacy",
                                            "change_folder"}));
  f.press(ImGuiKey_Tab, true);
  EXPECT_EQ(focused(), "privacy");
}

TEST_F(AccessibilityTest, InvokingTheActionStartsTheInstallationAsAClickDoes) {
  f.app.selected = 1;
  f.request(Request::Kind::invoke, "action");
  ASSERT_EQ(f.started.size(), 1U);
  EXPECT_EQ(f.started[0].entry.mc_version, "1.20.4");
  EXPECT_TRUE(std::holds_alternative<phase::Installing>(f.app.phase));
  EXPECT_NE(f.tree.find("status"), nullptr);
  EXPECT_EQ(f.tree.find("action"), nullptr);
}

TEST_F(AccessibilityTest, RequestsForUnavailableOrAbsentElementsDoNothing) {
  f.app.warning = Text::launcher_running;
  f.frame();
  f.request(Request::Kind::invoke, "action");
  f.request(Request::Kind::focus, "action");
  EXPECT_TRUE(f.started.empty());
  EXPECT_EQ(focused(), "");
  f.app.warning.reset();
  f.request(Request::Kind::invoke, "retry");
  f.request(Request::Kind::invoke, "title");
  f.request(Request::Kind::select, "version_item_7");
  f.request(Request::Kind::invoke, "nothing");
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));
  EXPECT_EQ(f.app.selected, 0U);
  EXPECT_TRUE(f.started.empty());
  EXPECT_TRUE(f.opened_urls.empty());
  EXPECT_TRUE(f.picker_titles.empty());
}

TEST_F(AccessibilityTest, InvokingRetryReturnsToTheForm) {
  f.app.phase = phase::Failed{WindowText::verbatim("Couldn't download the modpack.")};
  f.frame();
  f.request(Request::Kind::invoke, "retry");
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));
  EXPECT_NE(f.tree.find("action"), nullptr);
}

TEST_F(AccessibilityTest, InvokingTheLinksAndChangeFolderDoesWhatAClickDoes) {
  f.request(Request::Kind::invoke, "terms");
  ASSERT_EQ(f.opened_urls.size(), 1U);
  EXPECT_TRUE(f.opened_urls[0].ends_with("/legal/terms")) << f.opened_urls[0];
  f.request(Request::Kind::invoke, "privacy");
  ASSERT_EQ(f.opened_urls.size(), 2U);
  EXPECT_TRUE(f.opened_urls[1].ends_with("/legal/privacy")) << f.opened_urls[1];
  f.request(Request::Kind::invoke, "change_folder");
  EXPECT_EQ(f.picker_titles.size(), 1U);
}

TEST_F(AccessibilityTest, ThePickerOpensClosesAndChoosesOnRequest) {
  f.request(Request::Kind::select, "version_item_1");
  EXPECT_EQ(f.app.selected, 1U);
  EXPECT_EQ(element("version_picker").value, "Minecraft 1.20.4");

  f.request(Request::Kind::expand, "version_picker");
  ASSERT_TRUE(element("version_picker").expanded);
  EXPECT_TRUE(element("version_item_1").selected);
  EXPECT_EQ(f.ui.find_all("Minecraft 1.21.1").size(), 1U) << "the list shows: " << f.ui.screen_text();

  f.request(Request::Kind::select, "version_item_0");
  EXPECT_EQ(f.app.selected, 0U);
  EXPECT_FALSE(element("version_picker").expanded) << "choosing closes the list, as a click does";
  EXPECT_EQ(f.tree.find("version_item_0"), nullptr);

  f.request(Request::Kind::expand, "version_picker");
  ASSERT_TRUE(element("version_picker").expanded);
  f.request(Request::Kind::collapse, "version_picker");
  EXPECT_FALSE(element("version_picker").expanded);
  EXPECT_EQ(f.app.selected, 0U);
}

TEST_F(AccessibilityTest, AFocusRequestMovesTheKeyboardFocusWithItsFrame) {
  f.request(Request::Kind::focus, "action");
  EXPECT_EQ(focused(), "action");
  EXPECT_EQ(f.focused(), "Install") << "the focus frame is drawn around it";
  f.press(ImGuiKey_Tab);
  EXPECT_EQ(focused(), "terms") << "Tab goes on from there";
  f.request(Request::Kind::focus, "title");
  EXPECT_EQ(focused(), "terms") << "a text takes no focus";
  f.press(ImGuiKey_Enter);
  EXPECT_EQ(f.opened_urls.size(), 1U);
}

}  // namespace
}  // namespace varnel
