#include "ui/fonts.h"

#include <imgui_internal.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;
extern const unsigned char dejavu_sans_mono_ttf[];
extern const std::size_t dejavu_sans_mono_ttf_size;

namespace varnel {
namespace {

// The window's texts in each font that every view or the form shows, as
// the views write them. A character missing here costs a rebuild of the
// atlas when the text first shows, nothing more: the texts of statuses,
// warnings and failures come that way, as does text from outside (paths,
// catalog labels, the values in messages). Each glyph here takes room in
// an atlas that must fit small textures.
constexpr Text heading_texts[] = {Text::window_title};
constexpr Text body_texts[] = {
    Text::subtitle,      Text::loading_versions,  Text::startup_failed, Text::minecraft_folder,
    Text::change_folder, Text::minecraft_version, Text::recheck,        Text::install,
    Text::update_to,     Text::percent_done,      Text::retry,          Text::done,
};
constexpr Text small_texts[] = {Text::warning_hint};
constexpr Text footer_texts[] = {Text::footer_agreement, Text::terms_of_service, Text::footer_and,
                                 Text::privacy_policy, Text::footer_end};
// The values of the progress bar's percentage and the modpack's version.
constexpr std::string_view digits = "0123456789";

// U+FFFD stands in for bytes that were not valid text and for characters
// that no font has or that did not fit; ImGui shortens clipped text with
// the ellipsis.
constexpr std::string_view always = " \uFFFD\u2026";

void add_characters(std::set<char32_t>& characters, std::string_view text) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, end);
    characters.insert(c);
  }
}

// The characters a text shows, without its placeholders: an empty value for
// each that fill_placeholders reads, {0} to {99}.
void add_text_characters(std::set<char32_t>& characters, const Language& language, Text text) {
  static const std::vector<std::string> no_values(100);
  add_characters(characters, fill_placeholders(language.text(text), no_values));
}

std::set<char32_t> characters_of(const Language& language, std::span<const Text> texts) {
  std::set<char32_t> characters;
  add_characters(characters, always);
  for (Text text : texts) add_text_characters(characters, language, text);
  return characters;
}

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
                 float pixels, const std::set<char32_t>& own_characters, const std::set<char32_t>& extra,
                 SystemGlyphs& system, const AtlasPlan& plan) {
  static const auto own_face = [] {
    return std::array{std::make_shared<const FontFile>(*FontFile::embedded(sans_bytes())),
                      std::make_shared<const FontFile>(*FontFile::embedded(mono_bytes()))};
  }();
  const FontFile& own = *own_face[own_bytes.data() == sans_bytes().data() ? 0 : 1];

  std::set<char32_t> wanted = own_characters;
  wanted.insert(extra.begin(), extra.lower_bound(plan.extras_below));
  std::vector<char32_t> from_own;
  std::vector<char32_t> from_system;
  for (char32_t c : wanted) (own.has_glyph(c) || c == 0xFFFD ? from_own : from_system).push_back(c);

  ImFontConfig config;
  config.OversampleH = plan.oversample;
  ImFont* font = add_without_copy(atlas, config, own_bytes, pixels, inputs.keep(ranges_of(from_own)));
  // Letters of other scripts as large as ours: the same em size, whatever
  // the faces' line heights.
  float em = own.em_for_pixel_size(pixels);
  for (GlyphSource& source : system.sources_for(from_system)) {
    ImFontConfig merged;
    merged.MergeMode = true;
    merged.FontNo = source.font->face();
    merged.OversampleH = plan.oversample;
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

std::set<char32_t> own_glyphs(FontRole role, const Language& language) {
  switch (role) {
    case FontRole::body: {
      std::set<char32_t> characters = characters_of(language, body_texts);
      add_characters(characters, digits);
      return characters;
    }
    case FontRole::heading: return characters_of(language, heading_texts);
    case FontRole::small: return characters_of(language, small_texts);
    case FontRole::footer: return characters_of(language, footer_texts);
    case FontRole::mono: break;
  }
  return characters_of(language, {});
}

Fonts build_fonts(ImFontAtlas& atlas, float scale, const Language& language, const ExtraGlyphs& extra,
                  SystemGlyphs& system, const AtlasPlan& plan) {
  BuildInputs inputs;
  auto add = [&](std::span<const unsigned char> bytes, float points, FontRole role) {
    return add_font(atlas, inputs, bytes, points * scale * plan.raster, own_glyphs(role, language),
                    extra[static_cast<std::size_t>(role)], system, plan);
  };
  Fonts fonts;
  fonts.body = add(sans_bytes(), font_size::body, FontRole::body);
  fonts.heading = add(sans_bytes(), font_size::heading, FontRole::heading);
  fonts.small = add(sans_bytes(), font_size::small, FontRole::small);
  fonts.footer = add(sans_bytes(), font_size::footer, FontRole::footer);
  fonts.mono = add(mono_bytes(), font_size::mono, FontRole::mono);
  atlas.TexDesiredWidth = plan.width;
  atlas.Build();
  for (ImFont* font : atlas.Fonts) font->Scale = 1.0F / plan.raster;
  // The inputs go now; a later build starts again from Clear().
  atlas.ClearInputData();
  return fonts;
}

}  // namespace varnel
