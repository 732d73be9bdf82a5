// Every view of the window in every language the program carries, at 100 %
// and 200 %: each item inside the window and inside its panel, no two items
// on top of each other, each button around its text, and no replacement
// glyph in a text of the window's own. A translation too long for the
// window fails here; the answer is a shorter translation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "install/installed.h"
#include "view_fixture.h"

namespace varnel {
namespace {

using accessibility::Element;
using accessibility::Role;
using testing::ViewFixture;

// Values as long as real ones get: a mod's path and version numbers.
const std::string mod_path = "mods/sodium-fabric-0.5.11+mc1.21.1.jar";

struct View {
  std::string name;
  std::function<void(ViewFixture&)> show;
};

// The window's own texts that views show with a value filled in.
WindowText with_values(Text text) {
  switch (text) {
    case Text::unsafe_path: return WindowText(text, {"config/../../../AppData/evil.txt"});
    case Text::mod_without_url:
    case Text::mod_download_failed:
    case Text::mod_corrupted: return WindowText(text, {mod_path});
    case Text::file_unreadable: return WindowText(text, {"launcher_profiles_microsoft_store.json"});
    case Text::downloading_mods: return WindowText(text, {"12", "12"});
    case Text::not_enough_space: return WindowText(text, {"C:", "230 MB"});
    case Text::disk_full: return WindowText(text, {"C:"});
    default: return text;
  }
}

// What an installation fails with: the texts from the first of its
// failures to the end of Text, where new ones go, and the readiness warning
// it also stops at.
std::vector<Text> installation_failures() {
  std::vector<Text> failures = {Text::launcher_never_run};
  for (const TextEntry& entry :
       window_text_table().subspan(static_cast<std::size_t>(Text::launcher_running_at_install))) {
    failures.push_back(entry.text);
  }
  return failures;
}

void ready(ViewFixture& f) {
  f.make_ready();
  // A short folder, so that the path stays inside the window: a long one
  // runs past its edge by design.
  f.app.paths = derive_paths("/mc", "/a");
}

std::vector<View> every_view() {
  std::vector<View> views = {{"loading", [](ViewFixture&) {}},
                             {"ready", ready},
                             {"ready to update",
                              [](ViewFixture& f) {
                                ready(f);
                                f.app.installed = Installed{"1.3.2", "1.20.4", {}};
                              }},
                             {"the open version list",
                              [](ViewFixture& f) {
                                ready(f);
                                f.request(accessibility::Request::Kind::expand, "version_picker");
                              }},
                             {"done", [](ViewFixture& f) {
                                ready(f);
                                f.app.phase = phase::Done{};
                              }}};
  for (Text text : {Text::appdata_missing, Text::startup_worker_stopped}) {
    views.push_back({"startup failure: " + std::string(english_of(text)),
                     [text](ViewFixture& f) { f.app.startup = startup::Failed{text}; }});
  }
  for (Text text : {Text::launcher_never_run, Text::launcher_running}) {
    views.push_back({"ready with the warning " + std::string(english_of(text)), [text](ViewFixture& f) {
                       ready(f);
                       f.app.warning = text;
                     }});
  }
  for (Text text :
       {Text::starting, Text::checking_installation, Text::installing_fabric, Text::downloading_modpack,
        Text::reading_modpack, Text::applying_configuration, Text::adding_installation}) {
    views.push_back({"installing: " + std::string(english_of(text)), [text](ViewFixture& f) {
                       ready(f);
                       f.app.phase = phase::Installing{text, -1.0F};
                     }});
  }
  for (float progress : {0.42F, 1.0F}) {
    views.push_back({"installing with a bar at " + std::to_string(progress), [progress](ViewFixture& f) {
                       ready(f);
                       f.app.phase = phase::Installing{with_values(Text::downloading_mods), progress};
                     }});
  }
  for (Text text : installation_failures()) {
    views.push_back({"failed: " + std::string(english_of(text)), [text](ViewFixture& f) {
                       ready(f);
                       f.app.phase = phase::Failed{with_values(text)};
                     }});
  }
  return views;
}

struct Rect {
  float left, top, right, bottom;
  bool contains(const Rect& other, float slack = 0.5F) const {
    return other.left >= left - slack && other.top >= top - slack && other.right <= right + slack &&
           other.bottom <= bottom + slack;
  }
  bool overlaps(const Rect& other) const {
    constexpr float touching = 0.5F;
    return std::min(right, other.right) - std::max(left, other.left) > touching &&
           std::min(bottom, other.bottom) - std::max(top, other.top) > touching;
  }
};

Rect rect_of(const Element& element) {
  const auto& b = element.bounds;
  return {b.left, b.top, b.left + b.width, b.top + b.height};
}

Rect rect_of(const testing::DrawnText& run) { return {run.min.x, run.min.y, run.max.x, run.max.y}; }

bool in_footer(const Element& element) {
  return element.id.starts_with("footer_") || element.id == "terms" || element.id == "privacy";
}

// What is wrong with the frame just drawn; empty when nothing is.
std::string layout_faults(ViewFixture& f, float scale) {
  std::ostringstream faults;
  const Rect window{0.0F, 0.0F, 540.0F * scale, 400.0F * scale};
  ImGuiWindow* footer_panel = ImGui::FindWindowByName("##legal_footer");
  const float footer_top = footer_panel != nullptr ? footer_panel->Pos.y : window.bottom;
  const Rect central{window.left, window.top, window.right, footer_top};
  const Rect footer{window.left, footer_top, window.right, window.bottom};

  const auto& elements = f.tree.elements;
  for (const Element& element : elements) {
    Rect rect = rect_of(element);
    // The open list lies over the form, in a panel of its own.
    const Rect& panel = element.role == Role::list_item ? window : in_footer(element) ? footer : central;
    if (!panel.contains(rect)) {
      faults << element.id << " \"" << element.name << "\" [" << rect.left << ", " << rect.top << ", "
             << rect.right << ", " << rect.bottom << "] is not inside its panel [" << panel.left << ", "
             << panel.top << ", " << panel.right << ", " << panel.bottom << "]\n";
    }
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    for (std::size_t j = i + 1; j < elements.size(); ++j) {
      const Element& a = elements[i];
      const Element& b = elements[j];
      if ((a.role == Role::list_item) != (b.role == Role::list_item)) continue;
      if (rect_of(a).overlaps(rect_of(b))) faults << a.id << " and " << b.id << " overlap\n";
    }
  }
  // A button or link draws its text inside itself, on one line. A glyph
  // may reach a pixel beyond its pen's start (the T of a link).
  for (const Element& element : elements) {
    if (element.role != Role::push_button && element.role != Role::link) continue;
    const testing::DrawnText* label = nullptr;
    for (const auto& run : f.ui.texts()) {
      if (run.text == element.name && rect_of(element).contains(rect_of(run), scale)) label = &run;
    }
    if (label == nullptr)
      faults << "the " << element.id << " button does not hold \"" << element.name << "\"\n";
  }
  for (const auto& run : f.ui.texts()) {
    if (run.text.find("\uFFFD") != std::string::npos) faults << "\"" << run.text << "\" lacks a glyph\n";
    if (!window.contains(rect_of(run))) faults << "\"" << run.text << "\" runs outside the window\n";
  }
  return faults.str();
}

// A placeholder left without a value would be measured as "{0}", shorter
// than any real value.
TEST(TranslatedLayoutTest, EveryFailureShownHasAValueForEachPlaceholder) {
  const std::regex placeholder(R"(\{[0-9]{1,2}\})");
  for (Text text : installation_failures()) {
    std::string shown = with_values(text).english();
    EXPECT_FALSE(std::regex_search(shown, placeholder)) << shown;
  }
}

TEST(TranslatedLayoutTest, EveryViewInEveryLanguageFitsTheWindowAt100And200Percent) {
  for (float scale : {1.0F, 2.0F}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    for (const Language& language : carried_languages()) {
      SCOPED_TRACE("language " + language.tag());
      for (const View& view : every_view()) {
        SCOPED_TRACE(view.name);
        ViewFixture f(540.0F, 400.0F, scale, language);
        view.show(f);
        // Two frames more: ImGui sizes the footer panel to its content.
        f.frame();
        f.frame();
        std::string faults = layout_faults(f, scale);
        EXPECT_TRUE(faults.empty()) << faults << "the frame shows: " << f.ui.screen_text();
      }
    }
  }
}

// The views speak the language the window was given: its texts in the
// frame and in what a screen reader is told, the values in their places.
TEST(TranslatedViewsTest, TheViewsShowAndNameTheLanguagesTexts) {
  for (const Language& language : carried_languages().subspan(1)) {
    SCOPED_TRACE(language.tag());
    ViewFixture f(540.0F, 400.0F, 1.0F, language);
    ready(f);
    f.app.installed = Installed{"1.3.2", "1.20.4", {}};
    f.app.warning = Text::launcher_running;
    f.frame();
    f.frame();
    auto name_of = [&](std::string_view id) {
      const Element* element = f.tree.find(id);
      return element != nullptr ? element->name : "(none)";
    };
    std::string update = language.say(WindowText(Text::update_to, {"1.4.0"}));
    EXPECT_EQ(name_of("title"), language.text(Text::window_title));
    EXPECT_EQ(name_of("folder_label"), language.text(Text::minecraft_folder));
    EXPECT_EQ(name_of("version_picker"), language.text(Text::minecraft_version));
    EXPECT_EQ(name_of("warning"), language.text(Text::launcher_running));
    EXPECT_EQ(name_of("action"), update);
    EXPECT_EQ(name_of("terms"), language.text(Text::terms_of_service));
    EXPECT_NE(f.ui.find(update), nullptr) << f.ui.screen_text();
    EXPECT_FALSE(f.ui.shows("Re-check")) << f.ui.screen_text();
    // What a reader says a click does.
    auto action_of = [&](std::string_view id) {
      const Element* element = f.tree.find(id);
      return element != nullptr ? element->action : "(none)";
    };
    EXPECT_EQ(action_of("change_folder"), language.text(Text::press_action));
    EXPECT_EQ(action_of("terms"), language.text(Text::jump_action));
    EXPECT_EQ(action_of("version_picker"), language.text(Text::open_action));
    EXPECT_EQ(action_of("title"), "");
    f.request(accessibility::Request::Kind::expand, "version_picker");
    EXPECT_EQ(action_of("version_picker"), language.text(Text::close_action));
    EXPECT_EQ(action_of("version_item_1"), language.text(Text::select_action));
    f.request(accessibility::Request::Kind::collapse, "version_picker");

    f.app.warning.reset();
    f.app.phase = phase::Installing{WindowText(Text::downloading_mods, {"3", "12"}), 0.25F};
    f.frame();
    EXPECT_EQ(name_of("status"), language.say(WindowText(Text::downloading_mods, {"3", "12"})));
    EXPECT_EQ(name_of("progress"), language.text(Text::progress_name));
    EXPECT_EQ(f.tree.find("progress")->value, language.say(WindowText(Text::percent_done, {"25"})));

    f.app.phase = phase::Failed{WindowText(Text::mod_corrupted, {mod_path})};
    f.frame();
    EXPECT_EQ(name_of("failure"), language.say(WindowText(Text::mod_corrupted, {mod_path})));
    EXPECT_NE(name_of("failure").find(mod_path), std::string::npos);
    f.click(std::string(language.text(Text::retry)));
    EXPECT_TRUE(std::holds_alternative<phase::Idle>(f.app.phase));

    f.click(std::string(language.text(Text::change_folder)));
    EXPECT_EQ(f.picker_titles,
              std::vector<std::string>{std::string(language.text(Text::folder_picker_title))});
  }
}

}  // namespace
}  // namespace varnel
