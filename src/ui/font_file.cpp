#include "ui/font_file.h"

// A private copy of ImGui's own TrueType reader, so that what is checked
// here is what the font atlas reads, however ImGui itself was built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

namespace varnel {

struct FontFile::Parsed {
  stbtt_fontinfo info{};
};

FontFile::FontFile(std::optional<platform::MappedFile> mapped, std::span<const unsigned char> bytes, int face)
    : mapped_(std::move(mapped)), bytes_(bytes), face_(face), parsed_(std::make_unique<Parsed>()) {}

FontFile::FontFile(FontFile&&) noexcept = default;
FontFile::~FontFile() = default;

namespace {

// The reader trusts the tables it is given; at least the offsets it starts
// from must lie within the file.
bool parse(stbtt_fontinfo& info, std::span<const unsigned char> bytes, int face) {
  if (bytes.size() < 12 || face < 0) return false;
  int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face);
  if (offset < 0 || static_cast<std::size_t>(offset) + 12 > bytes.size()) return false;
  return stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

}  // namespace

Result<FontFile> FontFile::read(const platform::SystemFont& font) {
  auto mapped = platform::MappedFile::open(font.file);
  if (!mapped) return fail(std::move(mapped.error()).wrap("reading the font " + font.file.string()));
  std::span<const unsigned char> bytes = mapped->bytes();
  FontFile file(std::move(*mapped), bytes, font.face);
  if (!parse(file.parsed_->info, file.bytes_, font.face)) {
    return fail("the font " + font.file.string() + " has no readable face " + std::to_string(font.face));
  }
  return file;
}

Result<FontFile> FontFile::embedded(std::span<const unsigned char> bytes) {
  FontFile file(std::nullopt, bytes, 0);
  if (!parse(file.parsed_->info, bytes, 0)) return fail("the program's own font cannot be read");
  return file;
}

bool FontFile::has_glyph(char32_t code_point) const {
  return stbtt_FindGlyphIndex(&parsed_->info, static_cast<int>(code_point)) != 0;
}

float FontFile::pixel_size_for_em(float em_pixels) const {
  // ImGui asks stb_truetype for a scale by "pixel height", the distance from
  // the lowest descender to the highest ascender.
  float per_unit_for_em = stbtt_ScaleForMappingEmToPixels(&parsed_->info, em_pixels);
  float per_unit_for_height = stbtt_ScaleForPixelHeight(&parsed_->info, 1.0F);
  return per_unit_for_em / per_unit_for_height;
}

float FontFile::em_for_pixel_size(float pixel_size) const {
  float per_unit = stbtt_ScaleForPixelHeight(&parsed_->info, pixel_size);
  return per_unit / stbtt_ScaleForMappingEmToPixels(&parsed_->info, 1.0F);
}

std::span<const unsigned char> FontFile::bytes() const { return bytes_; }

}  // namespace varnel
