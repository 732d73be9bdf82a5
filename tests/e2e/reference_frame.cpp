#include "e2e/reference_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ui/window_layout.h"

namespace varnel::e2e {
namespace {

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

}  // namespace

Reference::Reference(const Catalog& catalog, const InstallPaths& paths, const Language& language)
    : ui(540.0F, 400.0F, 1.0F, language), app(make_channel<StartupMessage>().second, AppServices{}) {
  app.startup_result.reset();
  app.catalog = catalog;
  app.paths = paths;
  auto recommended = std::find_if(catalog.versions.begin(), catalog.versions.end(),
                                  [](const VersionEntry& entry) { return entry.recommended; });
  app.selected = recommended == catalog.versions.end() ? 0 : recommended - catalog.versions.begin();
  app.startup = startup::Ready{};
  for (int i = 0; i < 3; ++i) frame();
}

void Reference::frame() {
  ui.frame([this] { draw_window(app, context); });
}

void Reference::click_at(ImVec2 position) {
  ui.click_at(position, [this] { draw_window(app, context); });
  frame();
}

std::vector<testing::DrawnText> Reference::runs(const std::vector<std::string>& texts) {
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

std::optional<testing::DrawnText> Reference::run_starting(const std::string& text, const std::string& part) {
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

std::vector<testing::DrawnText> Reference::proportional_runs() const {
  std::vector<testing::DrawnText> runs;
  for (const auto& run : ui.texts()) {
    if (run.font != ui.display().fonts.mono) runs.push_back(run);
  }
  return runs;
}

AtlasPixels Reference::atlas() {
  AtlasPixels pixels;
  pixels.coverage = ui.atlas_pixels(pixels.width, pixels.height);
  return pixels;
}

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

}  // namespace varnel::e2e
