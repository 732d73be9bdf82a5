#pragma once
// The window's frame for a state, laid out without a window, to judge a
// screenshot of the real window glyph by glyph against.

#include <optional>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "e2e/glyph_match.h"
#include "e2e/image.h"
#include "e2e/installer_window.h"
#include "support/headless_ui.h"
#include "support/language.h"

namespace varnel::e2e {

// How closely each glyph on screen must follow the glyph laid out for its
// character; another glyph in its place (the replacement glyph among them)
// or an empty spot scores far below.
inline constexpr double glyph_match_needed = 0.9;

class Reference {
 public:
  // The form for `catalog` and `paths` in `language`, the recommended
  // version chosen, as the window shows it once the startup has ended.
  Reference(const Catalog& catalog, const InstallPaths& paths,
            const Language& language = Language::english());

  void frame();
  void click_at(ImVec2 position);

  // The runs that read exactly `texts`, the last of each where a text is
  // drawn more than once (the open list stands below the closed box); fails
  // the test when one is missing, which is when its draw data holds a
  // replacement glyph or lacks a glyph.
  std::vector<testing::DrawnText> runs(const std::vector<std::string>& texts);
  // The run that starts `text` and holds `part`: a path wider than the
  // panel is cut off at its edge.
  std::optional<testing::DrawnText> run_starting(const std::string& text, const std::string& part);
  // Every run of the frame but those in the monospace font (the folder's
  // path, which runs past the window's edge).
  std::vector<testing::DrawnText> proportional_runs() const;

  AtlasPixels atlas();

  testing::HeadlessUi ui;
  testing::RecordingFrameContext context;
  InstallerApp app;
};

// Screenshots `window` until the glyphs of `runs` match and `also` holds;
// saves that screenshot as artifact `name`.png (also the last one when none
// does, for a human to look at, and then fails the test with each run's
// score).
std::optional<Image> wait_for_glyphs(InstallerWindow& window, const std::string& name,
                                     const std::vector<testing::DrawnText>& runs, const AtlasPixels& atlas,
                                     const InstallerWindow::Shown& also);

}  // namespace varnel::e2e
