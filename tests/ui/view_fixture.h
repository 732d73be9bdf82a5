#pragma once
// An InstallerApp drawn in a headless ImGui context, with services that
// record what the views ask for instead of opening dialogs, browsers and
// threads. Every frame is recorded for assistive software, as the window
// records it, and carries out the requests made since the last one.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/installer_app.h"
#include "environment/install_paths.h"
#include "support/accessibility_tree.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"
#include "ui/accessibility_recorder.h"
#include "ui/window_layout.h"

namespace varnel::testing {

struct StartedWorker {
  VersionEntry entry;
  InstallPaths paths;
  Sender<InstallEvent> events;
  RedrawHandle redraw;
};

inline VersionEntry version_entry(const std::string& mc, const std::string& modpack, bool recommended) {
  return {mc,
          "Minecraft " + mc,
          modpack,
          "fabric",
          "0.16.5",
          "https://example.invalid/" + mc + ".mrpack",
          "0123456789abcdef0123456789abcdef01234567",
          recommended};
}

class ViewFixture {
 public:
  explicit ViewFixture(float width = 540.0F, float height = 400.0F, float scale = 1.0F,
                       const Language& language = Language::english())
      : ui(width, height, scale, language),
        app(make_channel<StartupMessage>().second, recording_services()) {}

  // The state after a successful startup: two versions, the first one
  // selected, a folder the launcher has been run in, no warning.
  void make_ready() {
    app.startup_result.reset();
    app.catalog = Catalog{"varnel-client",
                          {version_entry("1.21.1", "1.4.0", true), version_entry("1.20.4", "1.3.2", false)}};
    app.paths = derive_paths(appdata / ".minecraft", appdata.path());
    write_text(app.paths->launcher_profiles, "{}");
    app.startup = startup::Ready{};
  }

  void frame() {
    ui.frame([this] { draw(); });
  }
  // Clicks on the text and draws one more frame, so that the screen shows
  // the outcome.
  void click(std::string_view text) {
    ui.click(text, [this] { draw(); });
    frame();
  }
  void click_at(ImVec2 position) {
    ui.click_at(position, [this] { draw(); });
    frame();
  }
  // Clicks the middle of what the last frame recorded as `id`, whatever it
  // shows.
  void click_on(std::string_view id) {
    const accessibility::Element* element = tree.find(id);
    if (element == nullptr) {
      ADD_FAILURE() << "the frame has no " << id;
      return;
    }
    const auto& b = element->bounds;
    click_at(ImVec2(b.left + b.width / 2.0F, b.top + b.height / 2.0F));
  }
  // Presses and releases `key`, and draws one more frame.
  void press(ImGuiKey key, bool shift = false) {
    ui.press_key(
        key, [this] { draw(); }, shift);
    frame();
  }
  // The text inside the keyboard's focus frame, the topmost where the open
  // list covers other texts; empty while no frame is shown.
  std::string focused() const {
    auto frame = ui.focus_frame();
    if (!frame) return "";
    std::string inside = "(nothing readable)";
    for (const auto& run : ui.texts()) {
      if (frame->Contains(run.centre())) inside = run.text;
    }
    return inside;
  }

  // Asks as assistive software would; the next frame carries it out, and
  // one more shows the outcome.
  void request(accessibility::Request::Kind kind, std::string id) {
    requests.push_back({kind, std::move(id)});
    frame();
    frame();
  }

  HeadlessUi ui;
  ui::AccessibilityRecorder recorder;
  std::vector<accessibility::Request> requests;
  // The last frame's.
  accessibility::Tree tree;
  TempDir appdata;
  RecordingFrameContext context;
  std::optional<std::filesystem::path> picker_answer;
  std::vector<std::string> picker_titles;
  std::vector<std::string> opened_urls;
  std::vector<StartedWorker> started;
  InstallerApp app;

 private:
  void draw() {
    recorder.begin_frame(std::exchange(requests, {}));
    draw_window(app, context);
    tree = recorder.end_frame();
  }

  AppServices recording_services() {
    AppServices services;
    services.pick_folder = [this](const std::string& title) {
      picker_titles.push_back(title);
      return picker_answer;
    };
    services.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
    services.start_install_worker = [this](VersionEntry entry, InstallPaths paths,
                                           Sender<InstallEvent> events, RedrawHandle redraw) {
      started.push_back({std::move(entry), std::move(paths), std::move(events), std::move(redraw)});
    };
    return services;
  }
};

inline ImU32 colour(int red, int green, int blue) { return IM_COL32(red, green, blue, 255); }

}  // namespace varnel::testing
