#pragma once
// What the views know about the screen they draw on: how many pixels a
// logical point is, and the fonts rasterised for that size.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/language.h"
#include "support/window_texts.h"
#include "ui/fonts.h"
#include "ui/system_glyphs.h"

namespace varnel {

// At most this many characters beyond the window's own texts, per font: the
// few dozen that paths and catalog texts bring take no time to rasterise,
// and text from outside cannot make the atlas grow without end. Further
// characters show as the replacement glyph.
inline constexpr std::size_t max_extra_glyphs_per_font = 1024;

struct Display {
  float scale = 1.0F;
  // The language of the window's texts, chosen as the program starts.
  const Language* language = &Language::english();
  Fonts fonts;
  // Characters beyond the window's own texts that texts on screen needed,
  // whether or not a font of the system had them; a rebuild keeps them, so
  // the atlas only grows, and only by the glyphs in use.
  ExtraGlyphs extra;
  // Needed since the last build and not looked for yet.
  ExtraGlyphs missing;
  // Needed beyond the limit; never looked for.
  ExtraGlyphs refused;
  // Where fonts of the system are found.
  FontLookup lookup = platform::fallback_font_candidates;
  // The widest and tallest texture the drawing context takes, 0 where no
  // limit is known.
  int max_texture_size = 0;
  // How the last build laid the glyphs out to stay within that limit.
  AtlasPlan plan;
};

// Prepares the current ImGui context for `scale`: replaces its fonts with
// ours and builds the atlas within `display.max_texture_size` (the caller
// uploads it), resets the style to the default dark look scaled by `scale`,
// turns on the keyboard (see keyboard_focus.h), and makes `display` the one the views read. `display` must
// outlive the context's frames.
void set_up_display(Display& display, float scale);

// The display of the current context; a scale of 1 and ImGui's own font
// where none was set up.
const Display& current_display();

// `logical` points in pixels of the current display.
float points(float logical);

// A text of the window's in the current display's language.
std::string_view say(Text text);
std::string say(const WindowText& text);

// Notes the characters of `text` that the current font lacks, for the next
// rebuild; text is drawn through this before it reaches ImGui.
void note_text_glyphs(std::string_view text);

// Whether frames since the last build drew characters that no build has
// looked for yet.
bool glyphs_missing(const Display& display);

// Rebuilds the fonts with the missing characters; call between frames, and
// upload the atlas afterwards.
void add_missing_glyphs(Display& display);

}  // namespace varnel
