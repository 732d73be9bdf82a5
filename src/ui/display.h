#pragma once
// What the views know about the screen they draw on: how many pixels a
// logical point is, and the fonts rasterised for that size.

#include "ui/fonts.h"

namespace varnel {

struct Display {
  float scale = 1.0F;
  Fonts fonts;
};

// Prepares the current ImGui context for `scale`: replaces its fonts with
// ours (the atlas still has to be built or uploaded by the caller), resets
// the style to the default dark look scaled by `scale`, and makes `display`
// the one the views read. `display` must outlive the context's frames.
void set_up_display(Display& display, float scale);

// The display of the current context; a scale of 1 and ImGui's own font
// where none was set up.
const Display& current_display();

// `logical` points in pixels of the current display.
float points(float logical);

}  // namespace varnel
