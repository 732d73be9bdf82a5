#pragma once
// The window's typefaces: DejaVu Sans in four sizes and DejaVu Sans Mono,
// both carried inside the program.

#include <imgui.h>

namespace varnel {

// Sizes in logical points.
namespace font_size {
inline constexpr float body = 16.0F;
inline constexpr float heading = 24.0F;
inline constexpr float small = 13.0F;
inline constexpr float footer = 11.0F;
inline constexpr float mono = 16.0F;
}  // namespace font_size

struct Fonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* footer = nullptr;
  ImFont* mono = nullptr;
};

// Adds the fonts to `atlas`, rasterised at `scale` pixels per point so that
// text stays sharp on scaled displays. The first one added, `body`, becomes
// the atlas's default font. The atlas is not built here.
Fonts add_fonts(ImFontAtlas& atlas, float scale);

}  // namespace varnel
