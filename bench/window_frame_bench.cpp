// What recording the window's accessibility tree adds to a frame: the
// installer's own views laid out in a headless ImGui context, frames with
// and without the tree drawn in alternating blocks in one process.

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/installer_app.h"
#include "environment/install_paths.h"
#include "statistics.h"
#include "support/accessibility_tree.h"
#include "ui/accessibility_recorder.h"
#include "ui/display.h"
#include "ui/window_layout.h"
#include "window_measures.h"

namespace varnel::bench {
namespace {

using Clock = std::chrono::steady_clock;

class QuietFrameContext final : public FrameContext {
 public:
  double input_time() const override { return 0.0; }
  void request_redraw() override {}
  void request_redraw_after(double) override {}
  RedrawHandle redraw_handle() override {
    return [] {};
  }
};

VersionEntry entry(const std::string& mc, const std::string& modpack, bool recommended) {
  return {mc,
          "Minecraft " + mc,
          modpack,
          "fabric",
          "0.16.5",
          "https://example.invalid/pack.mrpack",
          "0123456789abcdef0123456789abcdef01234567",
          recommended};
}

// A context of the window's size with its fonts and the installer in the
// state a frame is drawn for.
class HeadlessWindow {
 public:
  HeadlessWindow()
      : context_(ImGui::CreateContext()), app_(make_channel<StartupMessage>().second, AppServices{}) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(540.0F, 400.0F);
    io.DeltaTime = 1.0F / 60.0F;
    set_up_display(display_, 1.0F);
    // Keyboard navigation, which the window turns on, wants the keys mapped
    // as a backend maps them.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    app_.startup_result.reset();
    app_.catalog =
        Catalog{"varnel-client", {entry("1.21.1", "1.4.0", true), entry("1.20.4", "1.3.2", false)}};
    app_.paths = derive_paths("/home/player/.minecraft", "/home/player");
    app_.startup = startup::Ready{};
  }
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;
  ~HeadlessWindow() { ImGui::DestroyContext(context_); }

  InstallerApp& app() { return app_; }

  // One frame as the shell draws it; with `shared`, recorded and published
  // as the shell does.
  void frame(accessibility::SharedTree* shared) {
    ImGui::NewFrame();
    if (shared != nullptr) recorder_.begin_frame(shared->take_requests());
    draw_window(app_, context_frame_);
    if (shared != nullptr) shared->publish(recorder_.end_frame());
    ImGui::Render();
    if (glyphs_missing(display_)) add_missing_glyphs(display_);
  }

 private:
  ImGuiContext* context_;
  Display display_;
  QuietFrameContext context_frame_;
  ui::AccessibilityRecorder recorder_;
  InstallerApp app_;
};

struct View {
  const char* name;
  void (*show)(InstallerApp& app, int frame);
};

// Seconds per frame over `frames` frames.
double time_frames(HeadlessWindow& window, const View& view, accessibility::SharedTree* shared, int frames) {
  auto started = Clock::now();
  for (int i = 0; i < frames; ++i) {
    view.show(window.app(), i);
    window.frame(shared);
  }
  return std::chrono::duration<double>(Clock::now() - started).count() / frames;
}

}  // namespace

void measure_accessibility_cost() {
  const View views[] = {
      {"main form", [](InstallerApp&, int) {}},
      // A status line and a bar that change every frame: the tree changes too.
      {"installation",
       [](InstallerApp& app, int frame) {
         app.phase =
             phase::Installing{WindowText(Text::downloading_mods, {std::to_string(frame % 200), "200"}),
                               static_cast<float>(frame % 200) / 200.0F};
       }},
  };
  constexpr int pairs = 21;
  constexpr int frames_per_block = 2000;
  std::printf(
      "\n== The accessibility tree: frame time with and without it (in-process, %d pairs of %d frames) ==\n",
      pairs, frames_per_block);
  for (const View& view : views) {
    HeadlessWindow window;
    accessibility::SharedTree shared;
    // Warm-up: fonts with every glyph in use, caches filled.
    time_frames(window, view, &shared, 50);
    time_frames(window, view, nullptr, 50);
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
      double on = 0;
      double off = 0;
      if (pair % 2 == 0) {
        on = time_frames(window, view, &shared, frames_per_block);
        off = time_frames(window, view, nullptr, frames_per_block);
      } else {
        off = time_frames(window, view, nullptr, frames_per_block);
        on = time_frames(window, view, &shared, frames_per_block);
      }
      with.push_back(on * 1e6);
      without.push_back(off * 1e6);
      ratios.push_back(on / off);
    }
    Spread ratio = Spread::of(ratios);
    std::printf("  %-13s with the tree %s µs a frame, without %s µs: ratio %s\n", view.name,
                Spread::of(with).text("%.1f").c_str(), Spread::of(without).text("%.1f").c_str(),
                ratio.text().c_str());
    std::printf(
        "RESULT window=\"accessibility\" view=\"%s\" frame_us_with=%.2f frame_us_without=%.2f ratio=%.3f\n",
        view.name, Spread::of(with).median, Spread::of(without).median, ratio.median);
  }
  std::fflush(stdout);
}

}  // namespace varnel::bench
