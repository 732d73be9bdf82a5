#include "platform/system_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/font_file.h"
#include "ui/system_glyphs.h"

namespace varnel {
namespace {

using platform::HanReading;
using platform::SystemFont;

TEST(SystemFontsTest, EveryScriptOfTheTestsHasAFaceThatHoldsItsCharacters) {
  struct Case {
    const char* script;
    std::vector<char32_t> code_points;
  };
  for (const auto& c : {Case{"Chinese", {U'张', U'伟', U'配', U'置'}},
                        Case{"Japanese", {U'さ', U'く', U'ら', U'田'}}, Case{"Korean", {U'김', U'민', U'준'}},
                        Case{"Thai", {U'ส', U'ม', U'ช', U'า', U'ย'}}, Case{"mixed", {U'张', U'김', U'ส'}}}) {
    SCOPED_TRACE(c.script);
    auto candidates = platform::fallback_font_candidates(c.code_points);
    ASSERT_FALSE(candidates.empty());
    for (const SystemFont& font : candidates) EXPECT_TRUE(std::filesystem::is_regular_file(font.file));
    auto sources = SystemGlyphs(platform::fallback_font_candidates).sources_for(c.code_points);
    std::vector<char32_t> supplied;
    for (const auto& source : sources)
      supplied.insert(supplied.end(), source.code_points.begin(), source.code_points.end());
    std::sort(supplied.begin(), supplied.end());
    auto wanted = c.code_points;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(supplied, wanted);
  }
  EXPECT_TRUE(platform::fallback_font_candidates({}).empty());
}

// Han characters alone do not tell how they should look; the window's
// language does: Japanese forms in a Japanese window, Chinese ones in a
// Chinese one. Kana or Hangul in the text still decide.
TEST(SystemFontsTest, TheWindowsLanguageChoosesTheFormsOfHanCharactersTheTextDoesNotTell) {
  const std::vector<char32_t> han = {U'直', U'試', U'行'};
  auto japanese = platform::fallback_font_candidates(han, HanReading::japanese);
  auto chinese = platform::fallback_font_candidates(han, HanReading::simplified_chinese);
  ASSERT_FALSE(japanese.empty());
  ASSERT_FALSE(chinese.empty());
  EXPECT_NE(japanese.front(), chinese.front());
  EXPECT_EQ(japanese.front(), platform::fallback_font_candidates({U'直', U'か'}).front());
  EXPECT_EQ(platform::fallback_font_candidates({U'直', U'か'}, HanReading::simplified_chinese).front(),
            japanese.front());
}

TEST(SystemFontsTest, KanaOrHangulTellTheReadingOfHanCharacters) {
  struct Case {
    std::vector<char32_t> code_points;
    std::optional<HanReading> reading;
  };
  for (const auto& c : {Case{{U'张', U'伟'}, std::nullopt}, Case{{U'田', U'中', U'さ'}, HanReading::japanese},
                        Case{{U'金', U'민'}, HanReading::korean}, Case{{U'ｱ'}, HanReading::japanese},
                        Case{{U'a', U'ש'}, std::nullopt}}) {
    EXPECT_EQ(platform::reading_of_text(c.code_points), c.reading) << std::to_string(c.code_points[0]);
  }
}

}  // namespace
}  // namespace varnel
