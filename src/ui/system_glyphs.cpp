#include "ui/system_glyphs.h"

#include <algorithm>

namespace varnel {

std::vector<GlyphSource> SystemGlyphs::sources_for(const std::vector<char32_t>& wanted) {
  std::vector<GlyphSource> sources;
  if (wanted.empty() || !lookup_) return sources;
  std::vector<char32_t> left = wanted;
  for (const platform::SystemFont& candidate : lookup_(wanted, reading_)) {
    if (left.empty()) break;
    auto file = open(candidate);
    if (!file) continue;
    GlyphSource source{file, {}};
    std::erase_if(left, [&](char32_t c) {
      if (!file->has_glyph(c)) return false;
      source.code_points.push_back(c);
      return true;
    });
    if (source.code_points.empty()) continue;
    std::sort(source.code_points.begin(), source.code_points.end());
    sources.push_back(std::move(source));
  }
  return sources;
}

std::shared_ptr<const FontFile> SystemGlyphs::open(const platform::SystemFont& font) {
  auto known = std::find_if(opened_.begin(), opened_.end(), [&](const Opened& o) { return o.font == font; });
  if (known != opened_.end()) return known->file;
  std::shared_ptr<const FontFile> file;
  if (auto read = FontFile::read(font)) file = std::make_shared<const FontFile>(std::move(*read));
  opened_.push_back({font, file});
  return file;
}

}  // namespace varnel
