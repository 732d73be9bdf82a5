#pragma once
// The window's typefaces: DejaVu Sans in four sizes and DejaVu Sans Mono,
// both carried inside the program, with glyphs of the system's fonts merged
// in for characters they lack.

#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>

#include "support/language.h"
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

// Characters each font is to have beyond the ones it always has.
using ExtraGlyphs = std::array<std::set<char32_t>, font_role_count>;

// The characters every build gives `role`'s font: those of the window's own
// texts in that font in `language`, the replacement glyph and the ellipsis
// that ImGui draws by itself. Everything else a text shows comes as an
// extra glyph.
std::set<char32_t> own_glyphs(FontRole role, const Language& language);

// How the glyphs are laid into the atlas. The first plan is the one every
// machine with a usual driver gets; the others make the atlas smaller, for
// a context whose textures are small, at the cost of sharpness.
struct AtlasPlan {
  // Horizontal oversampling: 3, ImGui's default, places glyphs at fractions
  // of a pixel.
  int oversample = 3;
  // Glyphs are rasterised at this fraction of their size and drawn scaled
  // up, so that the layout stays as it is.
  float raster = 1.0F;
  // Only the extra characters below this code point; the others show as
  // the replacement glyph. All of them by default.
  char32_t extras_below = every_extra;
  static constexpr char32_t every_extra = 0x110000;
  // A width for the atlas, 0 for ImGui's own choice.
  int width = 0;
};

// Adds the fonts to `atlas`, rasterised at `scale` pixels per point so that
// text stays sharp on scaled displays, with the characters of the window's
// texts in `language` and the `extra` characters: from
// the program's own face where it has them, else from faces of the system
// that `system` finds. The first font added, `body`, becomes the atlas's
// default font. Builds the atlas, after which it no longer needs the font
// files (they are released with `system`).
Fonts build_fonts(ImFontAtlas& atlas, float scale, const Language& language, const ExtraGlyphs& extra,
                  SystemGlyphs& system, const AtlasPlan& plan = {});

}  // namespace varnel
