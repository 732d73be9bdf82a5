#pragma once
// ImGui without a window, for testing views: frames are laid out and turned
// into draw data but never rasterised. Glyphs the fonts lack are added
// between frames as in the window. The test reads back what a frame
// drew as text runs and clicks on them through ImGui's mouse input, as a
// user would.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_context.h"
#include "ui/display.h"

namespace varnel::testing {

// One glyph's quad as drawn, and the corners of its picture in the atlas.
struct DrawnGlyph {
  unsigned codepoint = 0;
  ImVec2 min;
  ImVec2 max;
  ImVec2 uv_min;
  ImVec2 uv_max;
};

// Text drawn on one line with one font and colour, spaces restored.
struct DrawnText {
  std::string text;
  ImVec2 min;
  ImVec2 max;
  ImU32 colour = 0;
  const ImFont* font = nullptr;
  std::vector<DrawnGlyph> glyphs;

  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2.0F, (min.y + max.y) / 2.0F); }
};

class HeadlessUi {
 public:
  using Draw = std::function<void()>;

  // A fresh ImGui context of `width` × `height` logical points with the
  // window's fonts and style for `scale`, and its texts in `language`; it
  // becomes the current context.
  explicit HeadlessUi(float width = 540.0F, float height = 400.0F, float scale = 1.0F,
                      const Language& language = Language::english());
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;
  ~HeadlessUi();

  // One frame with `draw` between NewFrame and Render. Afterwards texts()
  // holds what the frame drew.
  void frame(const Draw& draw);

  // Runs of the last frame, in drawing order.
  const std::vector<DrawnText>& texts() const { return texts_; }
  // Every run of the last frame, joined by single spaces.
  std::string screen_text() const;
  // Whether `text` appears in screen_text(): also finds a label that
  // wrapped over several lines.
  bool shows(std::string_view text) const;
  // The first run that reads exactly `text`, or null.
  const DrawnText* find(std::string_view text) const;
  // Every run that reads exactly `text`, in drawing order.
  std::vector<DrawnText> find_all(std::string_view text) const;

  // Moves the mouse onto the run that reads `text` and clicks it: a frame
  // to hover, one with the button down and one with it released. Fails the
  // current test when the text is not on screen.
  void click(std::string_view text, const Draw& draw);
  void click_at(ImVec2 position, const Draw& draw);

  // Presses `key` (with Shift held when `shift`) for one frame and releases
  // it in the next, as a keyboard would.
  void press_key(ImGuiKey key, const Draw& draw, bool shift = false);
  // The rectangle ImGui's keyboard focus frame is drawn around in the last
  // frame: the focused item's; nothing while none is shown.
  std::optional<ImRect> focus_frame() const;

  const Display& display() const { return display_; }
  // The font atlas as one byte of coverage per pixel.
  const unsigned char* atlas_pixels(int& width, int& height);
  // How often a frame lacked glyphs and the fonts were built again.
  int rebuilds() const { return rebuilds_; }
  // Finds the fonts of the system through `lookup` from now on, with fonts
  // built anew from their own ranges.
  void set_font_lookup(FontLookup lookup);
  // Builds the fonts again within textures of at most `size` pixels a side,
  // as a context with that limit would have them.
  void set_max_texture_size(int size);
  // Also makes this context the current one.
  ImGuiIO& io();

 private:
  struct GlyphInfo {
    unsigned codepoint;
    const ImFont* font;
    const ImFontGlyph* glyph;
  };

  void read_back_texts();
  void index_glyphs();

  ImGuiContext* context_;
  // Every visible glyph of every font, by the atlas position of its top-left
  // corner, which no two glyphs share.
  std::map<std::pair<float, float>, GlyphInfo> glyphs_;
  Display display_;
  std::vector<DrawnText> texts_;
  int rebuilds_ = 0;
};

// Records what the frame update and the views ask of the shell.
class RecordingFrameContext final : public FrameContext {
 public:
  double input_time() const override { return now; }
  void request_redraw() override { ++redraws; }
  void request_redraw_after(double seconds) override { delayed_redraws.push_back(seconds); }
  RedrawHandle redraw_handle() override {
    return [this] { ++handle_calls; };
  }

  double now = 0.0;
  int redraws = 0;
  int handle_calls = 0;
  std::vector<double> delayed_redraws;
};

}  // namespace varnel::testing
