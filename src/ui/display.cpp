#include "ui/display.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/keyboard_focus.h"

namespace varnel {
namespace {

Display* display_of_context() { return static_cast<Display*>(ImGui::GetIO().UserData); }

// Characters that are never drawn as glyphs: ImGui breaks lines on line
// feeds and skips carriage returns; other controls show as the replacement
// glyph, which a font of the system must not turn into an empty one. ImGui
// reads text as UTF-16 units, so characters beyond U+FFFF are its
// replacement glyph as well.
bool worth_a_glyph(unsigned int c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c <= 0xFFFF; }

}  // namespace

void set_up_display(Display& display, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  display.scale = scale;
  SystemGlyphs system(display.lookup);
  display.fonts = build_fonts(*io.Fonts, scale, display.extra, system);
  io.FontDefault = display.fonts.body;
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  ui::enable_keyboard(io);
  io.UserData = &display;
}

const Display& current_display() {
  static const Display fallback;
  const Display* display = display_of_context();
  return display != nullptr ? *display : fallback;
}

float points(float logical) { return logical * current_display().scale; }

void note_text_glyphs(std::string_view text) {
  Display* display = display_of_context();
  if (display == nullptr) return;
  const ImFont* font = ImGui::GetFont();
  auto role = display->fonts.role_of(font);
  if (!role) return;
  auto index = static_cast<std::size_t>(*role);
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    unsigned int c = 0;
    int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    if (!worth_a_glyph(c) || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
    if (display->extra[index].contains(c) || display->refused[index].contains(c)) continue;
    display->missing[index].insert(c);
  }
}

bool glyphs_missing(const Display& display) {
  for (const auto& characters : display.missing) {
    if (!characters.empty()) return true;
  }
  return false;
}

void add_missing_glyphs(Display& display) {
  for (std::size_t i = 0; i < font_role_count; ++i) {
    for (char32_t c : display.missing[i]) {
      (display.extra[i].size() < max_extra_glyphs_per_font ? display.extra[i] : display.refused[i]).insert(c);
    }
    display.missing[i].clear();
  }
  set_up_display(display, display.scale);
}

}  // namespace varnel
