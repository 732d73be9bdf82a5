#include "ui/system_glyphs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system_fonts.h"
#include "support/temp_dir.h"

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;

namespace varnel {
namespace {

using platform::SystemFont;

TEST(SystemGlyphsTest, EachCharacterComesFromTheFirstReadableFaceThatHasIt) {
  testing::TempDir folder;
  testing::write_text(folder / "not-a-font.ttf", "these bytes are no font at all");
  testing::write_text(folder / "DejaVuSans.ttf",
                      std::string(reinterpret_cast<const char*>(dejavu_sans_ttf), dejavu_sans_ttf_size));
  auto cjk = platform::fallback_font_candidates({U'张'});
  ASSERT_FALSE(cjk.empty());
  std::vector<SystemFont> listed = {
      {folder / "missing.ttf", 0},
      {folder / "not-a-font.ttf", 0},
      {folder / "DejaVuSans.ttf", 0},
      {folder / "DejaVuSans.ttf", 7},  // no such face
      cjk.front(),
  };
  std::vector<std::vector<char32_t>> asked;
  SystemGlyphs system([&](const std::vector<char32_t>& wanted, std::optional<platform::HanReading>) {
    asked.push_back(wanted);
    return listed;
  });
  // Hebrew from DejaVu although the CJK face may have it too; U+0378 is in
  // no font.
  auto sources = system.sources_for({U'张', U'ש', U'\u0378', U'a'});
  ASSERT_EQ(sources.size(), 2U);
  EXPECT_EQ(sources[0].code_points, (std::vector<char32_t>{U'a', U'ש'}));
  EXPECT_EQ(sources[1].code_points, (std::vector<char32_t>{U'张'}));
  EXPECT_EQ(sources[1].font->face(), cjk.front().face);
  EXPECT_EQ(asked.size(), 1U);
  EXPECT_TRUE(system.sources_for({}).empty());
}

}  // namespace
}  // namespace varnel
