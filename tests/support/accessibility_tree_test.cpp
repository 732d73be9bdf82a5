// The window's accessibility tree: what a reader is told when one frame
// follows another, and the copy that readers read from other threads.

#include "support/accessibility_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnel::accessibility {
namespace {

Element element(std::string id, Role role, std::string name) {
  Element element;
  element.id = std::move(id);
  element.role = role;
  element.name = std::move(name);
  return element;
}

Element text(std::string id, std::string name, bool live = false) {
  Element text = element(std::move(id), Role::static_text, std::move(name));
  text.live = live;
  return text;
}

Element button(std::string id, std::string name, bool focused = false) {
  Element button = element(std::move(id), Role::push_button, std::move(name));
  button.focusable = true;
  button.focused = focused;
  return button;
}

Element progress(std::string value, float percent) {
  Element bar = element("progress", Role::progress_bar, "Progress");
  bar.value = std::move(value);
  bar.percent = percent;
  return bar;
}

Tree tree(std::vector<Element> elements) { return {std::move(elements)}; }

std::string describe(const std::vector<Change>& changes) {
  static const char* const names[] = {"focus", "name", "value", "live_region", "state", "structure"};
  std::string text;
  for (const Change& change : changes) {
    if (!text.empty()) text += " ";
    text += std::string(names[static_cast<int>(change.kind)]) + ":" + change.id;
  }
  return text;
}

TEST(AccessibilityTreeTest, ChangesBetweenFramesAreWhatReadersAreToldOf) {
  Element unavailable = button("action", "Install");
  unavailable.unavailable = true;
  Element collapsed = element("version_picker", Role::combo_box, "Minecraft version");
  Element expanded = collapsed;
  expanded.expanded = true;
  Element idle = element("spinner", Role::busy_indicator, "Busy");
  Element busy = idle;
  busy.busy = true;
  struct Case {
    const char* what;
    Tree before;
    Tree after;
    std::string changes;
  };
  const Case cases[] = {
      {"the same frame again", tree({text("title", "T"), button("action", "Install")}),
       tree({text("title", "T"), button("action", "Install")}), ""},
      {"Tab onto a button", tree({button("change_folder", "C"), button("action", "Install")}),
       tree({button("change_folder", "C"), button("action", "Install", true)}), "focus:action"},
      {"focus moves on", tree({button("change_folder", "C", true), button("action", "Install")}),
       tree({button("change_folder", "C"), button("action", "Install", true)}), "focus:action"},
      {"focus lost: nothing to say", tree({button("action", "Install", true)}),
       tree({button("action", "Install")}), ""},
      {"a renamed button", tree({button("action", "Install")}), tree({button("action", "Update to 1.4.0")}),
       "name:action"},
      {"the status line moves on", tree({text("status", "Downloading mods… (2/12)", true)}),
       tree({text("status", "Downloading mods… (3/12)", true)}), "name:status live_region:status"},
      {"the bar moves", tree({progress("41%", 41.0F)}), tree({progress("42%", 42.0F)}), "value:progress"},
      {"a warning disables the button", tree({button("action", "Install")}), tree({unavailable}),
       "state:action"},
      {"the list opens", tree({collapsed}), tree({expanded}), "state:version_picker"},
      {"the spinner stops", tree({busy}), tree({idle}), "state:spinner"},
      {"the completion appears", tree({text("status", "Writing…", true)}),
       tree({text("done", "Done! …", true)}), "structure: live_region:done"},
      {"a plain text appears", tree({text("title", "T")}), tree({text("title", "T"), text("subtitle", "S")}),
       "structure:"},
      {"the order changes", tree({text("a", "A"), text("b", "B")}), tree({text("b", "B"), text("a", "A")}),
       "structure:"},
      {"a new focused element after others change",
       tree({text("status", "Checking…", true), button("action", "Install")}),
       tree({text("failure", "Couldn't …", true), button("retry", "Retry", true)}),
       "structure: live_region:failure focus:retry"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(changes_between(c.before, c.after)), c.changes) << c.what;
  }
}

TEST(AccessibilityTreeTest, FindsElementsAndTheFocusedOne) {
  Tree t = tree({text("title", "T"), button("change_folder", "C"), button("action", "Install", true)});
  ASSERT_NE(t.find("change_folder"), nullptr);
  EXPECT_EQ(t.find("change_folder")->name, "C");
  EXPECT_EQ(t.find("retry"), nullptr);
  ASSERT_NE(t.focused(), nullptr);
  EXPECT_EQ(t.focused()->id, "action");
  EXPECT_EQ(tree({text("title", "T")}).focused(), nullptr);
}

TEST(SharedTreeTest, PublishReturnsTheChangesSinceTheLastFrameAndReadersSeeTheNewOne) {
  SharedTree shared;
  EXPECT_TRUE(shared.snapshot().elements.empty());
  EXPECT_EQ(describe(shared.publish(tree({text("status", "Checking…", true)}))),
            "structure: live_region:status");
  EXPECT_EQ(describe(shared.publish(tree({text("status", "Checking…", true)}))), "");
  EXPECT_EQ(describe(shared.publish(tree({text("status", "Downloading…", true)}))),
            "name:status live_region:status");
  EXPECT_EQ(shared.snapshot().find("status")->name, "Downloading…");
}

TEST(SharedTreeTest, RequestsWakeTheWindowAndAreTakenOnceInOrder) {
  int wakes = 0;
  SharedTree shared([&] { ++wakes; });
  shared.request({Request::Kind::focus, "action"});
  shared.request({Request::Kind::invoke, "action"});
  EXPECT_EQ(wakes, 2);
  auto taken = shared.take_requests();
  ASSERT_EQ(taken.size(), 2U);
  EXPECT_EQ(taken[0].kind, Request::Kind::focus);
  EXPECT_EQ(taken[1].kind, Request::Kind::invoke);
  EXPECT_TRUE(shared.take_requests().empty());
}

// Readers call in on threads of their own while the window publishes: every
// snapshot is one whole frame, and no request is lost.
TEST(SharedTreeTest, ReadersOnOtherThreadsSeeWholeFramesAndLoseNoRequest) {
  std::atomic<int> wakes = 0;
  SharedTree shared([&] { ++wakes; });
  constexpr int readers = 4;
  constexpr int requests_each = 500;
  std::atomic<bool> torn = false;
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < requests_each; ++i) {
        Tree seen = shared.snapshot();
        // Each frame names both of its elements after the same counter.
        if (!seen.elements.empty() && seen.elements[0].name != seen.elements[1].name) torn = true;
        shared.request({Request::Kind::invoke, "action"});
      }
    });
  }
  int taken = 0;
  for (int frame = 0; taken < readers * requests_each; ++frame) {
    std::string counter = std::to_string(frame);
    shared.publish(tree({text("status", counter, true), text("twin", counter)}));
    taken += static_cast<int>(shared.take_requests().size());
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(taken, readers * requests_each);
  EXPECT_EQ(wakes, readers * requests_each);
}

}  // namespace
}  // namespace varnel::accessibility
