#ifndef _WIN32
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace varnel::platform {
namespace {

// Enough for any mix of scripts in the window's few texts; fontconfig lists
// every font of the system when asked to sort.
constexpr std::size_t most_candidates = 12;

struct ConfigFree {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetFree {
  void operator()(FcCharSet* charset) const { FcCharSetDestroy(charset); }
};
struct FontSetFree {
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};

const char* language_of(HanReading reading) {
  switch (reading) {
    case HanReading::japanese: return "ja";
    case HanReading::korean: return "ko";
    case HanReading::traditional_chinese: return "zh-tw";
    case HanReading::simplified_chinese: break;
  }
  return "zh-cn";
}

}  // namespace

std::vector<SystemFont> fallback_font_candidates(const std::vector<char32_t>& code_points,
                                                 std::optional<HanReading> window_reading) {
  std::vector<SystemFont> fonts;
  if (code_points.empty()) return fonts;
  // Loaded at the first look-up and freed when the process ends normally:
  // fontconfig's process-wide configuration is never freed, and its parsed
  // rules hold memory that leak checkers cannot trace.
  static const std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
  if (!config) return fonts;
  std::unique_ptr<FcCharSet, CharSetFree> wanted(FcCharSetCreate());
  for (char32_t c : code_points) FcCharSetAddChar(wanted.get(), c);

  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  // The reading is the text's own where its characters tell one, else the
  // window's language's, else simplified Chinese. Never fontconfig's own
  // locale, which FcDefaultSubstitute adds only to a pattern without a
  // language: the window's texts are in the window's language, whatever
  // the locale of the process says.
  HanReading reading =
      reading_of_text(code_points).value_or(window_reading.value_or(HanReading::simplified_chinese));
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language_of(reading)));
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  // Sorted by how many of the characters each font has; trimmed to the
  // fonts that add characters the ones before them lack.
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetFree> sorted(
      FcFontSort(config.get(), pattern.get(), FcTrue, nullptr, &result));
  if (!sorted) return fonts;
  for (int i = 0; i < sorted->nfont && fonts.size() < most_candidates; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    FcBool scalable = FcFalse;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable != FcTrue) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        FcCharSetIntersectCount(charset, wanted.get()) == 0) {
      continue;
    }
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The high bits name an instance of a variable font; its default
    // instance is what a font reader without variations sees.
    SystemFont candidate{reinterpret_cast<const char*>(file), index & 0xFFFF};
    if (std::find(fonts.begin(), fonts.end(), candidate) == fonts.end())
      fonts.push_back(std::move(candidate));
  }
  return fonts;
}

}  // namespace varnel::platform
#endif  // _WIN32
