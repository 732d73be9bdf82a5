// The real window with a Minecraft folder below a Chinese, Japanese or
// Korean user name and catalog labels in those scripts: every character is
// drawn with its own glyph. The screenshots are judged glyph by glyph
// against the same frame laid out without a window, whose draw data must
// read back as the texts themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "catalog/catalog.h"
#include "e2e/content_server_process.h"
#include "e2e/glyph_match.h"
#include "e2e/installer_window.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"
#include "e2e/window_reading.h"
#include "environment/install_paths.h"
#include "platform/platform.h"
#include "ui/window_layout.h"

namespace varnel::e2e {
namespace {

// How closely each glyph on screen must follow the glyph laid out for its
// character; another glyph in its place (the replacement glyph among them)
// or an empty spot scores far below.
constexpr double glyph_match_needed = 0.9;

// The window's frame for the same state, laid out without a window.
class Reference {
 public:
  Reference(const Catalog& catalog, const InstallPaths& paths)
      : app(make_channel<StartupMessage>().second, AppServices{}) {
    app.startup_result.reset();
    app.catalog = catalog;
    app.paths = paths;
    auto recommended = std::find_if(catalog.versions.begin(), catalog.versions.end(),
                                    [](const VersionEntry& entry) { return entry.recommended; });
    app.selected = recommended == catalog.versions.end() ? 0 : recommended - catalog.versions.begin();
    app.startup = startup::Ready{};
    for (int i = 0; i < 3; ++i) frame();
  }

  void frame() {
    ui.frame([this] { draw_window(app, context); });
  }
  void click_at(ImVec2 position) {
    ui.click_at(position, [this] { draw_window(app, context); });
    frame();
  }

  // The runs that read exactly `texts`, the last of each where a text is
  // drawn more than once (the open list stands below the closed box); fails
  // the test when one is missing, which is when its draw data holds a
  // replacement glyph or lacks a glyph.
  std::vector<testing::DrawnText> runs(const std::vector<std::string>& texts) {
    std::vector<testing::DrawnText> found;
    for (const std::string& text : texts) {
      auto all = ui.find_all(text);
      if (all.empty()) {
        ADD_FAILURE() << "the frame does not draw \"" << text << "\"; it shows: " << ui.screen_text();
        continue;
      }
      found.push_back(all.back());
    }
    return found;
  }

  // The run that starts `text` and holds `part`: a path wider than the
  // panel is cut off at its edge.
  std::optional<testing::DrawnText> run_starting(const std::string& text, const std::string& part) {
    float right_edge = ui.io().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
    for (auto run : ui.texts()) {
      if (!text.starts_with(run.text) || run.text.find(part) == std::string::npos) continue;
      // The glyph the edge cuts through is only partly on screen.
      std::erase_if(run.glyphs, [&](const testing::DrawnGlyph& glyph) { return glyph.max.x > right_edge; });
      return run;
    }
    ADD_FAILURE() << "the frame does not draw \"" << text << "\"; it shows: " << ui.screen_text();
    return std::nullopt;
  }

  AtlasPixels atlas() {
    AtlasPixels pixels;
    pixels.coverage = ui.atlas_pixels(pixels.width, pixels.height);
    return pixels;
  }

  testing::HeadlessUi ui;
  testing::RecordingFrameContext context;
  InstallerApp app;
};

// The lowest glyph match of `runs` on `image`, with each run's score.
std::pair<double, std::string> glyph_matches(const Image& image, const std::vector<testing::DrawnText>& runs,
                                             const AtlasPixels& atlas) {
  double weakest = runs.empty() ? 0.0 : 1.0;
  std::ostringstream report;
  for (const auto& run : runs) {
    double match = weakest_glyph_match(image, run, atlas);
    weakest = std::min(weakest, match);
    report << "\"" << run.text << "\": " << match << "\n";
  }
  return {weakest, report.str()};
}

class ScriptFontsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtual_display_available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    display.emplace();
  }

  std::filesystem::path log(const std::string& what) const {
    return artifact(std::string("script-fonts-") + what + ".log");
  }

  // Waits for a screenshot whose glyphs of `runs` match; saves it as
  // `name`.png (also when none does, for a human to look at).
  std::optional<Image> wait_for_glyphs(InstallerWindow& window, const std::string& name,
                                       const std::vector<testing::DrawnText>& runs, const AtlasPixels& atlas,
                                       const InstallerWindow::Shown& also) {
    std::optional<Image> last;
    std::string report;
    try {
      Image shown = window.wait_for(
          name,
          [&](const Image& image) {
            last = image;
            if (!also(image)) return false;
            auto [weakest, scores] = glyph_matches(image, runs, atlas);
            report = scores;
            return weakest >= glyph_match_needed;
          },
          std::chrono::seconds(20));
      shown.save_png(artifact(name + ".png"));
      return shown;
    } catch (const std::runtime_error& error) {
      if (last) last->save_png(artifact(name + ".png"));
      ADD_FAILURE() << error.what() << "; glyph matches of the last screenshot:\n" << report;
      return std::nullopt;
    }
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

}  // namespace
}  // namespace varnel::e2e
