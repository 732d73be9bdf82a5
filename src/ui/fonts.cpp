#include "ui/fonts.h"

#include <cstddef>

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;
extern const unsigned char dejavu_sans_mono_ttf[];
extern const std::size_t dejavu_sans_mono_ttf_size;

namespace varnel {
namespace {

// Latin-1 and the general punctuation block ("…", "—", curly quotes) are what
// the window's own texts need. Folder paths and messages from outside may
// hold other European letters, so Latin Extended, Greek and Cyrillic come
// along; U+FFFD stands in for bytes that were not valid text.
const ImWchar glyph_ranges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0xFFFD, 0xFFFD,  // Replacement Character
    0,
};

ImFont* add_font(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float pixels) {
  ImFontConfig config;
  // The bytes are static data of the program: the atlas must neither free
  // nor write them.
  config.FontDataOwnedByAtlas = false;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size), pixels, &config,
                                    glyph_ranges);
}

}  // namespace

Fonts add_fonts(ImFontAtlas& atlas, float scale) {
  Fonts fonts;
  fonts.body = add_font(atlas, dejavu_sans_ttf, dejavu_sans_ttf_size, font_size::body * scale);
  fonts.heading = add_font(atlas, dejavu_sans_ttf, dejavu_sans_ttf_size, font_size::heading * scale);
  fonts.small = add_font(atlas, dejavu_sans_ttf, dejavu_sans_ttf_size, font_size::small * scale);
  fonts.footer = add_font(atlas, dejavu_sans_ttf, dejavu_sans_ttf_size, font_size::footer * scale);
  fonts.mono = add_font(atlas, dejavu_sans_mono_ttf, dejavu_sans_mono_ttf_size, font_size::mono * scale);
  return fonts;
}

}  // namespace varnel
