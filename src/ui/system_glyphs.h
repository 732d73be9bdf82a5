#pragma once
// Which faces of the system supply the characters that the window's own
// fonts lack.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system_fonts.h"
#include "ui/font_file.h"

namespace varnel {

// The system's candidate faces for some characters, best first, with the
// reading of Han characters the text does not tell
// (`platform::fallback_font_candidates`; tests put others in its place).
using FontLookup = std::function<std::vector<platform::SystemFont>(const std::vector<char32_t>&,
                                                                   std::optional<platform::HanReading>)>;

// A face and the characters it is to supply, ascending.
struct GlyphSource {
  std::shared_ptr<const FontFile> font;
  std::vector<char32_t> code_points;
};

// Looks faces up and reads each file once, for the length of one build of
// the fonts: a face of a whole script can be tens of megabytes, and only
// its few glyphs in use are kept.
class SystemGlyphs {
 public:
  // Han characters in `reading` where their text does not tell.
  explicit SystemGlyphs(FontLookup lookup, std::optional<platform::HanReading> reading = std::nullopt)
      : lookup_(std::move(lookup)), reading_(reading) {}

  // The faces that supply `wanted`, each character from the first
  // candidate that has a glyph for it. Characters that no face has are
  // in none of them.
  std::vector<GlyphSource> sources_for(const std::vector<char32_t>& wanted);

 private:
  std::shared_ptr<const FontFile> open(const platform::SystemFont& font);

  FontLookup lookup_;
  std::optional<platform::HanReading> reading_;
  struct Opened {
    platform::SystemFont font;
    std::shared_ptr<const FontFile> file;  // null when it could not be read
  };
  std::vector<Opened> opened_;
};

}  // namespace varnel
