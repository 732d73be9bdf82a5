#pragma once
// The fonts of the system, for characters that the program's own fonts lack.

#include <filesystem>
#include <optional>
#include <vector>

namespace varnel::platform {

// One face of a font file of the system; `face` counts the faces of a
// collection (.ttc) from 0.
struct SystemFont {
  std::filesystem::path file;
  int face = 0;
  friend bool operator==(const SystemFont&, const SystemFont&) = default;
};

// How Han characters should look: their forms differ between the languages
// that write them.
enum class HanReading { simplified_chinese, traditional_chinese, japanese, korean };

// Font files of the system that may hold glyphs for `code_points`, the most
// suitable first: a face in the reading of the text (Japanese where it has
// kana, Korean where it has Hangul) before others; where the text does not
// tell, in `reading` (the window's language), else as the system's language
// has it on Windows and in Simplified Chinese elsewhere. Only files that
// exist are listed; whether a face really has a glyph is for the caller to
// check in the file itself. Empty when the system has none or cannot be
// asked.
std::vector<SystemFont> fallback_font_candidates(const std::vector<char32_t>& code_points,
                                                 std::optional<HanReading> reading = std::nullopt);

// The reading that kana (Japanese) or Hangul (Korean) among `code_points`
// tell; nothing when they hold neither.
std::optional<HanReading> reading_of_text(const std::vector<char32_t>& code_points);

}  // namespace varnel::platform
