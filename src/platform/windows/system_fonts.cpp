#ifdef _WIN32
#include "platform/system_fonts.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <initializer_list>
#include <system_error>

namespace varnel::platform {
namespace {

// Fonts that every Windows 10 and 11 installs, by the characters they are
// there for. Where a script has several, the first is the one Windows itself
// falls back to in its user interface.
struct ScriptFonts {
  char32_t first;
  char32_t last;
  std::initializer_list<const wchar_t*> files;
};

constexpr std::initializer_list<const wchar_t*> japanese_fonts = {L"YuGothM.ttc", L"meiryo.ttc",
                                                                  L"msgothic.ttc"};
constexpr std::initializer_list<const wchar_t*> korean_fonts = {L"malgun.ttf", L"gulim.ttc"};
constexpr std::initializer_list<const wchar_t*> simplified_chinese_fonts = {L"msyh.ttc", L"simsun.ttc"};
constexpr std::initializer_list<const wchar_t*> traditional_chinese_fonts = {L"msjh.ttc", L"mingliu.ttc"};

const ScriptFonts script_fonts[] = {
    {0x0530, 0x058F, {L"segoeui.ttf", L"sylfaen.ttf"}},                   // Armenian
    {0x0590, 0x05FF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},      // Hebrew
    {0x0600, 0x08FF, {L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf"}},      // Arabic, Syriac, Thaana
    {0x0900, 0x0DFF, {L"Nirmala.ttf"}},                                   // Indic scripts
    {0x0E00, 0x0EFF, {L"LeelawUI.ttf", L"leelawad.ttf", L"tahoma.ttf"}},  // Thai, Lao
    {0x0F00, 0x0FFF, {L"himalaya.ttf"}},                                  // Tibetan
    {0x1000, 0x109F, {L"mmrtext.ttf"}},                                   // Myanmar
    {0x10A0, 0x10FF, {L"segoeui.ttf", L"sylfaen.ttf"}},                   // Georgian
    {0x1100, 0x11FF, korean_fonts},                                       // Hangul Jamo
    {0x1200, 0x139F, {L"ebrima.ttf"}},                                    // Ethiopic
    {0x13A0, 0x13FF, {L"gadugi.ttf"}},                                    // Cherokee
    {0x1400, 0x167F, {L"gadugi.ttf"}},                                    // Canadian syllabics
    {0x1780, 0x17FF, {L"LeelawUI.ttf"}},                                  // Khmer
    {0x1800, 0x18AF, {L"monbaiti.ttf"}},                                  // Mongolian
    {0x2000, 0x2BFF, {L"seguisym.ttf", L"segoeui.ttf"}},                  // Punctuation, symbols, arrows
    {0x3130, 0x318F, korean_fonts},                                       // Hangul compatibility Jamo
    {0xA000, 0xA4CF, {L"msyi.ttf"}},                                      // Yi
    {0xA960, 0xA97F, korean_fonts},                                       // Hangul Jamo extended
    {0xAC00, 0xD7FF, korean_fonts},                                       // Hangul syllables
    {0xFB1D, 0xFB4F, {L"segoeui.ttf", L"arial.ttf"}},                     // Hebrew presentation forms
    {0xFB50, 0xFDFF, {L"segoeui.ttf", L"arial.ttf"}},                     // Arabic presentation forms
    {0xFE70, 0xFEFF, {L"segoeui.ttf", L"arial.ttf"}},                     // Arabic presentation forms
};

// Han characters, kana, CJK punctuation and full-width forms.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x312F) || (c >= 0x31A0 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Tried after the fonts of the scripts found, for whatever they left.
constexpr std::initializer_list<const wchar_t*> general_fonts = {
    L"segoeui.ttf", L"seguisym.ttf", L"arial.ttf",  L"Nirmala.ttf", L"ebrima.ttf",
    L"msyh.ttc",    L"YuGothM.ttc",  L"malgun.ttf", L"LeelawUI.ttf"};

// Han characters look as the window's language writes them, else as the
// user's language of the Windows interface does, unless the text itself
// says otherwise.
HanReading han_reading(const std::vector<char32_t>& code_points, std::optional<HanReading> window_reading) {
  if (auto reading = reading_of_text(code_points)) return *reading;
  if (window_reading) return *window_reading;
  LANGID language = GetUserDefaultUILanguage();
  switch (PRIMARYLANGID(language)) {
    case LANG_JAPANESE: return HanReading::japanese;
    case LANG_KOREAN: return HanReading::korean;
    case LANG_CHINESE:
      switch (SUBLANGID(language)) {
        case SUBLANG_CHINESE_TRADITIONAL:
        case SUBLANG_CHINESE_HONGKONG:
        case SUBLANG_CHINESE_MACAU: return HanReading::traditional_chinese;
        default: return HanReading::simplified_chinese;
      }
    default: return HanReading::simplified_chinese;
  }
}

std::initializer_list<const wchar_t*> cjk_fonts(HanReading reading) {
  switch (reading) {
    case HanReading::japanese: return japanese_fonts;
    case HanReading::korean: return korean_fonts;
    case HanReading::traditional_chinese: return traditional_chinese_fonts;
    case HanReading::simplified_chinese: break;
  }
  return simplified_chinese_fonts;
}

std::optional<std::filesystem::path> fonts_folder() {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path)))
    folder = std::filesystem::path(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::vector<SystemFont> fallback_font_candidates(const std::vector<char32_t>& code_points,
                                                 std::optional<HanReading> window_reading) {
  std::vector<const wchar_t*> names;
  auto add = [&](std::initializer_list<const wchar_t*> files) {
    for (const wchar_t* file : files) {
      if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
    }
  };
  bool cjk_added = false;
  for (char32_t c : code_points) {
    if (is_cjk(c) && !cjk_added) {
      HanReading reading = han_reading(code_points, window_reading);
      add(cjk_fonts(reading));
      // The other readings' fonts still have most Han characters.
      for (HanReading other : {HanReading::simplified_chinese, HanReading::japanese,
                               HanReading::traditional_chinese, HanReading::korean}) {
        add(cjk_fonts(other));
      }
      cjk_added = true;
    }
    for (const ScriptFonts& script : script_fonts) {
      if (c >= script.first && c <= script.last) add(script.files);
    }
  }
  std::vector<SystemFont> fonts;
  if (code_points.empty()) return fonts;
  add(general_fonts);
  auto folder = fonts_folder();
  if (!folder) return fonts;
  for (const wchar_t* name : names) {
    std::error_code error;
    std::filesystem::path file = *folder / name;
    if (std::filesystem::is_regular_file(file, error)) fonts.push_back({file, 0});
  }
  return fonts;
}

}  // namespace varnel::platform
#endif  // _WIN32
