// The real window with a Minecraft folder below a Chinese, Japanese or
// Korean user name and catalog labels in those scripts: every character is
// drawn with its own glyph. The screenshots are judged glyph by glyph
// against the same frame laid out without a window, whose draw data must
// read back as the texts themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "e2e/content_server_process.h"
#include "e2e/installer_window.h"
#include "e2e/reference_frame.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"
#include "e2e/window_reading.h"
#include "environment/install_paths.h"
#include "platform/platform.h"
#include "support/language.h"

namespace varnel::e2e {
namespace {

class ScriptFontsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtual_display_available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    display.emplace();
  }

  std::filesystem::path log(const std::string& what) const {
    return artifact(std::string("script-fonts-") + what + ".log");
  }

  std::optional<VirtualDisplay> display;
};

TEST_F(ScriptFontsEndToEndTest, UserNamesAndCatalogLabelsInChineseJapaneseAndKoreanShowEveryCharacter) {
  ContentServerProcess server({"--cjk-labels"}, log("server"));
  auto catalog = parse_catalog(server.get("/modpacks/varnel-client/installer-catalog.json"));
  ASSERT_TRUE(catalog) << catalog.error().whole_chain();
  std::vector<std::string> labels;
  for (const auto& entry : catalog->versions) labels.push_back(entry.label);

  struct Case {
    const char* language;
    const char* user;
  };
  for (const auto& c : {Case{"chinese", "张伟"}, Case{"japanese", "さくら"}, Case{"korean", "김민준"}}) {
    SCOPED_TRACE(c.language);
    // A Windows user's roaming folder, as the launcher knows it.
    Sandbox sandbox(PathStyle::native, std::filesystem::path("Users") / c.user / "AppData" / "Roaming");
    Reference reference(*catalog, derive_paths(sandbox.minecraft_dir(), sandbox.appdata()));
    std::string folder = platform::path_text(sandbox.minecraft_dir());
    ASSERT_NE(folder.find(c.user), std::string::npos);
    auto form_runs = reference.runs({reference.app.selected_entry().label});
    auto folder_run = reference.run_starting(folder, c.user);
    ASSERT_TRUE(folder_run);
    form_runs.push_back(*folder_run);

    InstallerWindow window(*display, native_demo_program(sandbox), log(std::string(c.language) + "-program"));
    auto form = wait_for_glyphs(window, std::string("script-fonts-ready-") + c.language, form_runs,
                                reference.atlas(), [](const Image& image) {
                                  return footer_shown(image) && action_button(image).has_value() &&
                                         !shows(image, colours::failure_red);
                                });
    ASSERT_TRUE(form);

    // The open list shows every label.
    Box picker = panel_buttons(*form).at(1);
    reference.click_at(ImVec2(static_cast<float>(picker.centre_x()), static_cast<float>(picker.centre_y())));
    auto list_runs = reference.runs(labels);
    ASSERT_EQ(list_runs.size(), labels.size());
    display->click(window.window(), picker.centre_x(), picker.centre_y());
    auto list = wait_for_glyphs(window, std::string("script-fonts-picker-") + c.language, list_runs,
                                reference.atlas(), [](const Image&) { return true; });
    EXPECT_TRUE(list);
    EXPECT_EQ(window.close(), 0);
  }
}

// The window in the player's language: every text of the form and of the
// completion drawn with its own glyphs, Japanese ones from the system's
// fonts, in the places the layout without a window gives them.
TEST_F(ScriptFontsEndToEndTest, InGermanRussianAndJapaneseTheWindowDrawsEveryGlyphOfItsTexts) {
  ContentServerProcess server({}, log("languages-server"));
  auto catalog = parse_catalog(server.get("/modpacks/varnel-client/installer-catalog.json"));
  ASSERT_TRUE(catalog) << catalog.error().whole_chain();
  struct Case {
    const char* tag;
    const char* locale;
  };
  for (const auto& c : {Case{"de", "de_DE.UTF-8"}, Case{"ru", "ru_RU.UTF-8"}, Case{"ja", "ja_JP.UTF-8"}}) {
    SCOPED_TRACE(c.tag);
    const Language& language = language_for(std::vector<std::string>{c.tag});
    ASSERT_EQ(language.tag(), c.tag);
    Sandbox sandbox;
    Reference reference(*catalog, derive_paths(sandbox.minecraft_dir(), sandbox.appdata()), language);
    InstallerProgram program =
        in_locale(native_demo_program(sandbox), c.locale, std::string(language.text(Text::window_title)));
    InstallerWindow window(*display, program, log(std::string(c.tag) + "-program"));
    auto form = wait_for_glyphs(window, std::string("languages-ready-") + c.tag,
                                reference.proportional_runs(), reference.atlas(), [](const Image& image) {
                                  return footer_shown(image) && action_button(image).has_value() &&
                                         !shows(image, colours::failure_red);
                                });
    ASSERT_TRUE(form);

    window.click_until(*action_button(*form), "the completion", [](const Image& image) {
      return shows(image, colours::done_green) && !action_button(image);
    });
    reference.app.phase = phase::Done{};
    reference.frame();
    EXPECT_TRUE(wait_for_glyphs(window, std::string("languages-done-") + c.tag, reference.proportional_runs(),
                                reference.atlas(), [](const Image&) { return true; }));
    EXPECT_TRUE(std::filesystem::exists(sandbox.state_dir() / "installed.json"));
    EXPECT_EQ(window.close(), 0);
  }
}

}  // namespace
}  // namespace varnel::e2e
