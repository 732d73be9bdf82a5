#include "ui/fonts.h"

#include <cstddef>
#include <span>
#include <vector>

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;
extern const unsigned char dejavu_sans_mono_ttf[];
extern const std::size_t dejavu_sans_mono_ttf_size;

namespace varnel {
namespace {

// Latin-1 and the general punctuation block ("…", "—", curly quotes) are what
// the window's own texts need. Folder paths and messages from outside may
// hold other European letters, so Latin Extended, Greek and Cyrillic come
// along; U+FFFD stands in for bytes that were not valid text, and for
// characters that no font has.
constexpr ImWchar own_ranges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0xFFFD, 0xFFFD,  // Replacement Character
};

std::span<const unsigned char> sans_bytes() { return {dejavu_sans_ttf, dejavu_sans_ttf_size}; }
std::span<const unsigned char> mono_bytes() { return {dejavu_sans_mono_ttf, dejavu_sans_mono_ttf_size}; }

// What the atlas reads while it is built: ImGui keeps pointers to the glyph
// ranges and the font bytes until then.
struct BuildInputs {
  std::vector<std::vector<ImWchar>> ranges;
  std::vector<std::shared_ptr<const FontFile>> files;

  const ImWchar* keep(std::vector<ImWchar> list) {
    list.push_back(0);
    ranges.push_back(std::move(list));
    return ranges.back().data();
  }
};

std::vector<ImWchar> ranges_of(const std::vector<char32_t>& code_points) {
  std::vector<ImWchar> ranges;
  for (char32_t c : code_points) {
    auto wide = static_cast<ImWchar>(c);
    if (!ranges.empty() && ranges.back() + 1 == wide) {
      ranges.back() = wide;
    } else {
      ranges.push_back(wide);
      ranges.push_back(wide);
    }
  }
  return ranges;
}

// ImGui copies font bytes it does not own into the atlas, which for a face
// of a whole script means tens of megabytes on every build. Handed over as
// owned they are not copied; taken back at once, they are not freed. ImGui
// only reads them, until the build.
ImFont* add_without_copy(ImFontAtlas& atlas, ImFontConfig& config, std::span<const unsigned char> bytes,
                         float pixels, const ImWchar* ranges) {
  config.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), pixels, &config, ranges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFont* add_font(ImFontAtlas& atlas, BuildInputs& inputs, std::span<const unsigned char> own_bytes,
                 float pixels, const std::set<char32_t>& extra, SystemGlyphs& system) {
  static const auto own_face = [] {
    return std::array{std::make_shared<const FontFile>(*FontFile::embedded(sans_bytes())),
                      std::make_shared<const FontFile>(*FontFile::embedded(mono_bytes()))};
  }();
  const FontFile& own = *own_face[own_bytes.data() == sans_bytes().data() ? 0 : 1];

  std::vector<char32_t> from_own;
  std::vector<char32_t> from_system;
  for (char32_t c : extra) (own.has_glyph(c) ? from_own : from_system).push_back(c);

  std::vector<ImWchar> ranges(std::begin(own_ranges), std::end(own_ranges));
  auto more = ranges_of(from_own);
  ranges.insert(ranges.end(), more.begin(), more.end());

  ImFontConfig config;
  ImFont* font = add_without_copy(atlas, config, own_bytes, pixels, inputs.keep(std::move(ranges)));
  // Letters of other scripts as large as ours: the same em size, whatever
  // the faces' line heights.
  float em = own.em_for_pixel_size(pixels);
  for (GlyphSource& source : system.sources_for(from_system)) {
    ImFontConfig merged;
    merged.MergeMode = true;
    merged.FontNo = source.font->face();
    add_without_copy(atlas, merged, source.font->bytes(), source.font->pixel_size_for_em(em),
                     inputs.keep(ranges_of(source.code_points)));
    inputs.files.push_back(std::move(source.font));
  }
  return font;
}

}  // namespace

ImFont* Fonts::of(FontRole role) const {
  switch (role) {
    case FontRole::body: return body;
    case FontRole::heading: return heading;
    case FontRole::small: return small;
    case FontRole::footer: return footer;
    case FontRole::mono: return mono;
  }
  return nullptr;
}

std::optional<FontRole> Fonts::role_of(const ImFont* font) const {
  for (std::size_t i = 0; i < font_role_count; ++i) {
    auto role = static_cast<FontRole>(i);
    if (font != nullptr && of(role) == font) return role;
  }
  return std::nullopt;
}

Fonts build_fonts(ImFontAtlas& atlas, float scale, const ExtraGlyphs& extra, SystemGlyphs& system) {
  BuildInputs inputs;
  auto sans = [&](float points, FontRole role) {
    return add_font(atlas, inputs, sans_bytes(), points * scale, extra[static_cast<std::size_t>(role)],
                    system);
  };
  Fonts fonts;
  fonts.body = sans(font_size::body, FontRole::body);
  fonts.heading = sans(font_size::heading, FontRole::heading);
  fonts.small = sans(font_size::small, FontRole::small);
  fonts.footer = sans(font_size::footer, FontRole::footer);
  fonts.mono = add_font(atlas, inputs, mono_bytes(), font_size::mono * scale,
                        extra[static_cast<std::size_t>(FontRole::mono)], system);
  atlas.Build();
  // The inputs go now; a later build starts again from Clear().
  atlas.ClearInputData();
  return fonts;
}

}  // namespace varnel
