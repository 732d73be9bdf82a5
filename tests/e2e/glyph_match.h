#pragma once
// Whether a screenshot shows the glyphs that ImGui drew for a text, judged
// glyph by glyph against the same frame laid out without a window.

#include <string>

#include "e2e/image.h"
#include "support/headless_ui.h"

namespace varnel::e2e {

// The font atlas of the frame laid out without a window.
struct AtlasPixels {
  const unsigned char* coverage = nullptr;
  int width = 0;
  int height = 0;
};

// For each glyph of `run`, the correlation between the brightness of the
// screenshot's pixels under the glyph's quad and the glyph's coverage there,
// sampled from the atlas as the window's renderer does; the lowest of them.
// Near 1 where the window drew that glyph in that place; low for another
// glyph (the replacement glyph among them), an empty spot or a wrong
// texture.
double weakest_glyph_match(const Image& image, const testing::DrawnText& run, const AtlasPixels& atlas);

}  // namespace varnel::e2e
