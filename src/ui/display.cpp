#include "ui/display.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/language_choice.h"
#include "ui/keyboard_focus.h"

namespace varnel {
namespace {

Display* display_of_context() { return static_cast<Display*>(ImGui::GetIO().UserData); }

// How the Han characters of a language that writes them look: the window's
// own texts in Chinese or Japanese, and a path among them, in the forms its
// readers know.
std::optional<platform::HanReading> han_reading_of(const Language& language) {
  using platform::HanReading;
  constexpr std::string_view tags[] = {"zh-Hans", "zh-Hant", "ja", "ko"};
  constexpr HanReading readings[] = {HanReading::simplified_chinese, HanReading::traditional_chinese,
                                     HanReading::japanese, HanReading::korean};
  auto chosen = choose_language(std::vector<std::string>{language.tag()}, tags);
  if (!chosen) return std::nullopt;
  return readings[*chosen];
}

// Characters that are never drawn as glyphs: ImGui breaks lines on line
// feeds and skips carriage returns; other controls show as the replacement
// glyph, which a font of the system must not turn into an empty one. ImGui
// reads text as UTF-16 units, so characters beyond U+FFFF are its
// replacement glyph as well.
bool worth_a_glyph(unsigned int c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c <= 0xFFFF; }

int largest_power_of_two_within(int limit) {
  int width = 1;
  while (width <= limit / 2) width *= 2;
  return width;
}

// Builds the atlas with `plan`; whether it came out within the limit. An
// atlas too tall for ImGui's choice of width may fit a wider one.
bool build_with(Display& display, ImFontAtlas& atlas, SystemGlyphs& system, AtlasPlan plan) {
  int limit = display.max_texture_size;
  auto build = [&] {
    atlas.Clear();
    display.fonts = build_fonts(atlas, display.scale, *display.language, display.extra, system, plan);
    display.plan = plan;
    return limit <= 0 || (atlas.TexWidth <= limit && atlas.TexHeight <= limit);
  };
  if (build()) return true;
  if (limit <= 0 || atlas.TexWidth == largest_power_of_two_within(limit)) return false;
  plan.width = largest_power_of_two_within(limit);
  return build();
}

// The sharpest atlas within the context's limit. Every character a text
// needs comes before sharpness, as long as the glyphs keep their size;
// past that the window's own texts come first: extra characters are given
// up, the highest code points first (a message in Han characters before
// the Latin letters of a path), before the glyphs shrink. A build costs
// milliseconds, and only a context with small textures needs more than one.
void build_within_limit(Display& display, ImFontAtlas& atlas, SystemGlyphs& system) {
  constexpr AtlasPlan plans[] = {{.oversample = 3},
                                 {.oversample = 1},
                                 {.oversample = 1, .raster = 0.5F},
                                 {.oversample = 1, .raster = 0.25F}};
  for (const AtlasPlan& plan : plans) {
    if (plan.raster == 1.0F && build_with(display, atlas, system, plan)) return;
  }
  std::set<char32_t> union_of_extras;
  for (const auto& characters : display.extra) union_of_extras.insert(characters.begin(), characters.end());
  std::vector<char32_t> extras(union_of_extras.begin(), union_of_extras.end());
  // Glyphs without oversampling leave the most room for extra characters.
  for (AtlasPlan plan : std::span(plans).subspan(1)) {
    if (plan.raster < 1.0F && build_with(display, atlas, system, plan)) return;
    plan.extras_below = 0;
    if (!build_with(display, atlas, system, plan)) continue;
    // The first `fitting` of the extras fit, all of them do not: as many as
    // will, found by halving.
    std::size_t fitting = 0;
    std::size_t too_many = extras.size();
    while (too_many - fitting > 1) {
      std::size_t middle = fitting + (too_many - fitting) / 2;
      plan.extras_below = extras[middle];
      (build_with(display, atlas, system, plan) ? fitting : too_many) = middle;
    }
    char32_t below = fitting == 0 ? 0 : extras[fitting];
    if (plan.extras_below != below) {
      plan.extras_below = below;
      build_with(display, atlas, system, plan);
    }
    return;
  }
  // Smaller than any limit an OpenGL context has (64 at the least) would
  // need; what is left is the smallest plan with the window's own texts.
}

}  // namespace

void set_up_display(Display& display, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  display.scale = scale;
  SystemGlyphs system(display.lookup, han_reading_of(*display.language));
  build_within_limit(display, *io.Fonts, system);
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

std::string_view say(Text text) { return current_display().language->text(text); }

std::string say(const WindowText& text) { return current_display().language->say(text); }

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
