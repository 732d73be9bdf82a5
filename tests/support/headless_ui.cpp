#include "support/headless_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/keyboard_focus.h"

namespace varnel::testing {
namespace {

void append_utf8(std::string& text, unsigned codepoint) {
  if (codepoint < 0x80) {
    text += static_cast<char>(codepoint);
  } else if (codepoint < 0x800) {
    text += static_cast<char>(0xC0 | (codepoint >> 6));
    text += static_cast<char>(0x80 | (codepoint & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (codepoint >> 12));
    text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codepoint & 0x3F));
  }
}

bool same_uv(const ImDrawVert& vertex, float u, float v) { return vertex.uv.x == u && vertex.uv.y == v; }

bool near(float a, float b) { return std::fabs(a - b) < 0.05F; }

}  // namespace

HeadlessUi::HeadlessUi(float width, float height, float scale, const Language& language)
    : context_(ImGui::CreateContext()) {
  // CreateContext() makes the new context current only when there is none.
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width * scale, height * scale);
  io.DeltaTime = 1.0F / 60.0F;
  display_.language = &language;
  set_up_display(display_, scale);
  index_glyphs();
  // Far outside the window until a test moves it.
  io.MousePos = ImVec2(-1000.0F, -1000.0F);
  // Each key at its own index, as a backend maps its key codes.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
}

void HeadlessUi::index_glyphs() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int atlas_width = 0;
  int atlas_height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  glyphs_.clear();
  for (const ImFont* font : io.Fonts->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible != 0) glyphs_[{glyph.U0, glyph.V0}] = GlyphInfo{glyph.Codepoint, font, &glyph};
    }
  }
}

void HeadlessUi::set_font_lookup(FontLookup lookup) {
  ImGui::SetCurrentContext(context_);
  display_.lookup = std::move(lookup);
  display_.extra = {};
  display_.refused = {};
  display_.missing = {};
  set_up_display(display_, display_.scale);
  index_glyphs();
}

void HeadlessUi::set_max_texture_size(int size) {
  ImGui::SetCurrentContext(context_);
  display_.max_texture_size = size;
  set_up_display(display_, display_.scale);
  index_glyphs();
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(context_); }

const unsigned char* HeadlessUi::atlas_pixels(int& width, int& height) {
  unsigned char* pixels = nullptr;
  io().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  return pixels;
}

ImGuiIO& HeadlessUi::io() {
  ImGui::SetCurrentContext(context_);
  return ImGui::GetIO();
}

void HeadlessUi::frame(const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ui::press_with_enter(ImGui::GetIO());
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  // As the window shell does: a frame that lacked glyphs is drawn again
  // with them.
  if (glyphs_missing(display_)) {
    ++rebuilds_;
    add_missing_glyphs(display_);
    index_glyphs();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  read_back_texts();
}

// ImGui draws each visible glyph as one quad whose four corners carry the
// glyph's atlas corners in a fixed order, and spaces not at all. A glyph
// whose pen position follows on from the one before continues the run; a
// gap of whole space widths stands for spaces; anything else starts a run.
void HeadlessUi::read_back_texts() {
  texts_.clear();
  const ImDrawData* data = ImGui::GetDrawData();
  for (int list_index = 0; list_index < data->CmdListsCount; ++list_index) {
    const ImDrawList* list = data->CmdLists[list_index];
    const ImVector<ImDrawVert>& vertices = list->VtxBuffer;
    float expected_pen = 0.0F;
    float line_y = 0.0F;
    DrawnText* run = nullptr;
    for (int i = 0; i + 3 < vertices.Size;) {
      const ImDrawVert& corner = vertices[i];
      auto found = glyphs_.find({corner.uv.x, corner.uv.y});
      if (found == glyphs_.end()) {
        ++i;
        continue;
      }
      const ImFontGlyph& glyph = *found->second.glyph;
      if (!same_uv(vertices[i + 1], glyph.U1, glyph.V0) || !same_uv(vertices[i + 2], glyph.U1, glyph.V1) ||
          !same_uv(vertices[i + 3], glyph.U0, glyph.V1)) {
        ++i;
        continue;
      }
      const ImFont* font = found->second.font;
      float scale =
          glyph.X1 > glyph.X0 ? (vertices[i + 2].pos.x - corner.pos.x) / (glyph.X1 - glyph.X0) : 1.0F;
      float pen = corner.pos.x - glyph.X0 * scale;
      float pen_y = corner.pos.y - glyph.Y0 * scale;
      bool continues =
          run != nullptr && run->font == font && run->colour == corner.col && near(pen_y, line_y);
      if (continues && !near(pen, expected_pen)) {
        float space = font->FindGlyph(' ')->AdvanceX * scale;
        float spaces = (pen - expected_pen) / space;
        continues = spaces > 0.5F && near(spaces, std::round(spaces));
        if (continues) run->text.append(static_cast<std::size_t>(std::round(spaces)), ' ');
      }
      if (!continues) {
        texts_.push_back(DrawnText{"", corner.pos, vertices[i + 2].pos, corner.col, font, {}});
        run = &texts_.back();
        line_y = pen_y;
      }
      append_utf8(run->text, found->second.codepoint);
      run->glyphs.push_back(DrawnGlyph{found->second.codepoint, corner.pos, vertices[i + 2].pos,
                                       ImVec2(glyph.U0, glyph.V0), ImVec2(glyph.U1, glyph.V1)});
      run->min = ImVec2(std::min(run->min.x, corner.pos.x), std::min(run->min.y, corner.pos.y));
      run->max =
          ImVec2(std::max(run->max.x, vertices[i + 2].pos.x), std::max(run->max.y, vertices[i + 2].pos.y));
      expected_pen = pen + glyph.AdvanceX * scale;
      i += 4;
    }
  }
}

std::string HeadlessUi::screen_text() const {
  std::string text;
  for (const DrawnText& run : texts_) {
    if (!text.empty()) text += ' ';
    text += run.text;
  }
  return text;
}

bool HeadlessUi::shows(std::string_view text) const { return screen_text().find(text) != std::string::npos; }

const DrawnText* HeadlessUi::find(std::string_view text) const {
  for (const DrawnText& run : texts_) {
    if (run.text == text) return &run;
  }
  return nullptr;
}

std::vector<DrawnText> HeadlessUi::find_all(std::string_view text) const {
  std::vector<DrawnText> runs;
  for (const DrawnText& run : texts_) {
    if (run.text == text) runs.push_back(run);
  }
  return runs;
}

void HeadlessUi::click(std::string_view text, const Draw& draw) {
  const DrawnText* run = find(text);
  if (run == nullptr) {
    ADD_FAILURE() << "no \"" << text << "\" on screen; it shows: " << screen_text();
    return;
  }
  click_at(run->centre(), draw);
}

void HeadlessUi::click_at(ImVec2 position, const Draw& draw) {
  ImGuiIO& io = this->io();
  io.MousePos = position;
  io.MouseDown[0] = false;
  frame(draw);
  io.MouseDown[0] = true;
  frame(draw);
  io.MouseDown[0] = false;
  frame(draw);
}

void HeadlessUi::press_key(ImGuiKey key, const Draw& draw, bool shift) {
  ImGuiIO& io = this->io();
  io.KeyShift = shift;
  io.KeysDown[key] = true;
  frame(draw);
  io.KeysDown[key] = false;
  frame(draw);
  io.KeyShift = false;
}

std::optional<ImRect> HeadlessUi::focus_frame() const {
  const ImGuiContext& g = *context_;
  if (g.NavId == 0 || g.NavDisableHighlight || g.NavWindow == nullptr) return std::nullopt;
  return ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
}

}  // namespace varnel::testing
