#pragma once
// The window's typefaces: DejaVu Sans in four sizes and DejaVu Sans Mono,
// both carried inside the program, with glyphs of the system's fonts merged
// in for characters they lack.

#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>

#include "ui/system_glyphs.h"

namespace varnel {

// Sizes in logical points.
namespace font_size {
inline constexpr float body = 16.0F;
inline constexpr float heading = 24.0F;
inline constexpr float small = 13.0F;
inline constexpr float footer = 11.0F;
inline constexpr float mono = 16.0F;
}  // namespace font_size

enum class FontRole : std::size_t { body, heading, small, footer, mono };
inline constexpr std::size_t font_role_count = 5;

struct Fonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* footer = nullptr;
  ImFont* mono = nullptr;

  ImFont* of(FontRole role) const;
  // Which of these `font` is; nothing for a font of someone else.
  std::optional<FontRole> role_of(const ImFont* font) const;
};

// Characters each font is to have beyond the ranges it always has.
using ExtraGlyphs = std::array<std::set<char32_t>, font_role_count>;

// Adds the fonts to `atlas`, rasterised at `scale` pixels per point so that
// text stays sharp on scaled displays, with the `extra` characters: from
// the program's own face where it has them, else from faces of the system
// that `system` finds. The first font added, `body`, becomes the atlas's
// default font. Builds the atlas, after which it no longer needs the font
// files (they are released with `system`).
Fonts build_fonts(ImFontAtlas& atlas, float scale, const ExtraGlyphs& extra, SystemGlyphs& system);

}  // namespace varnel
