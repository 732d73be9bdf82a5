// Texts in scripts the window's own fonts lack: the glyphs come from the
// fonts of the system between frames, and what the frame draws reads back
// as the text itself — no replacement glyph where a font has the character.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "environment/install_paths.h"
#include "install/installed.h"
#include "platform/platform.h"
#include "platform/system_fonts.h"
#include "ui/font_file.h"
#include "view_fixture.h"

namespace varnel {
namespace {

using testing::ViewFixture;
using testing::write_text;

const std::string replacement = "\uFFFD";

std::vector<char32_t> code_points_of(std::string_view text) {
  std::vector<char32_t> code_points;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    code_points.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return code_points;
}

// Whether some font of the system has every character of `text`, as the
// window would look for it.
bool system_has_glyphs_for(std::string_view text) {
  auto wanted = code_points_of(text);
  std::erase_if(wanted, [](char32_t c) { return c < 0x80; });
  auto left = wanted;
  for (const auto& candidate : platform::fallback_font_candidates(wanted)) {
    auto font = FontFile::read(candidate);
    if (font) std::erase_if(left, [&](char32_t c) { return font->has_glyph(c); });
  }
  return left.empty();
}

void settle(ViewFixture& f) {
  f.frame();
  f.frame();
}

// The form with the Minecraft folder below a folder named for a user; kept
// short, so that the whole path fits beside its caption.
void make_ready_for(ViewFixture& f, const std::string& user) {
  f.make_ready();
  std::filesystem::path appdata = f.appdata.path() / testing::utf8_path(user);
  f.app.paths = derive_paths(appdata / ".minecraft", appdata);
}

TEST(ScriptFontsTest, UserNamesInAnyScriptShowInTheFolderPath) {
  struct Case {
    const char* script;
    const char* user;
  };
  for (const auto& c :
       {Case{"Chinese", "张伟"}, Case{"Japanese", "さくら田中"}, Case{"Korean", "김민준"},
        Case{"Thai", "สมชาย"}, Case{"Hebrew", "דוד"}, Case{"Greek and Latin", "Ζωή Ångström"}}) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(system_has_glyphs_for(c.user)) << "no font of this system has them";
    ViewFixture f;
    make_ready_for(f, c.user);
    settle(f);
    // The form cuts a path wider than the panel off at its edge (Windows'
    // temporary folders are long); up to the user's name it shows whole.
    std::string path = platform::path_text(f.app.paths->minecraft_dir);
    std::string up_to_user = path.substr(0, path.find(c.user) + std::string_view(c.user).size());
    const testing::DrawnText* folder = nullptr;
    for (const auto& run : f.ui.texts()) {
      if (!folder && run.text.starts_with(up_to_user)) folder = &run;
    }
    ASSERT_NE(folder, nullptr) << f.ui.screen_text();
    EXPECT_EQ(folder->font, f.ui.display().fonts.mono);
    EXPECT_FALSE(f.ui.shows(replacement)) << f.ui.screen_text();
  }
}

TEST(ScriptFontsTest, CatalogLabelsShowInTheClosedPickerInTheListAndInTheAction) {
  ViewFixture latin;
  latin.make_ready();
  settle(latin);

  ViewFixture f;
  f.make_ready();
  auto& versions = f.app.catalog->versions;
  versions[0].label = "Minecraft 1.21.1 — 推荐版本";
  versions[0].modpack_version = "2.0 测试版";
  versions[1].label = "Minecraft 1.20.4 — 古いワールド・한국어";
  f.app.installed = Installed{"1.4.0", "1.21.1", {}};
  settle(f);
  ASSERT_NE(f.ui.find(versions[0].label), nullptr) << f.ui.screen_text();
  EXPECT_NE(f.ui.find("Update to 2.0 测试版"), nullptr) << f.ui.screen_text();

  // Wide glyphs change nothing of the layout: the box keeps the toolkit's
  // default width, its caption its place, the footer its line.
  const auto* caption = f.ui.find("Minecraft version");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->min.x, latin.ui.find("Minecraft version")->min.x);
  EXPECT_EQ(caption->min.y, latin.ui.find("Minecraft version")->min.y);
  EXPECT_LT(f.ui.find(versions[0].label)->max.x, caption->min.x);
  EXPECT_EQ(f.ui.find("Privacy Policy")->min.y, latin.ui.find("Privacy Policy")->min.y);
  // (Han glyphs reach a pixel higher than Latin capitals.)
  EXPECT_NEAR(f.ui.find("Update to 2.0 测试版")->min.y, latin.ui.find("Install")->min.y, 2.0F);

  f.click(versions[0].label);
  EXPECT_NE(f.ui.find(versions[1].label), nullptr) << "the open list: " << f.ui.screen_text();
  EXPECT_EQ(f.ui.find_all(versions[0].label).size(), 2U) << "the box and the list";
  EXPECT_FALSE(f.ui.shows(replacement)) << f.ui.screen_text();
  f.click(versions[1].label);
  EXPECT_EQ(f.app.selected, 1U);
}

TEST(ScriptFontsTest, FailureTextWithAWidePathWrapsInsideThePanel) {
  ViewFixture f;
  make_ready_for(f, "张伟");
  std::string message =
      "Couldn't copy 配置/我的世界存档/非常长的文件名称非常长的文件名称非常长的文件名称非常长的"
      "文件名称非常长的文件名称非常长的文件名称非常长的文件名称.txt from the pack. Please retry.";
  f.app.phase = phase::Failed{WindowText::verbatim(message)};
  settle(f);
  std::string shown;
  int lines = 0;
  for (const auto& run : f.ui.texts()) {
    if (run.colour != testing::colour(255, 0, 0)) continue;
    EXPECT_LE(run.max.x, 540.0F) << run.text;
    shown += run.text;
    ++lines;
  }
  EXPECT_GE(lines, 3);
  // Lines break at spaces, which the break swallows, or inside a word too
  // long for a line.
  std::erase(message, ' ');
  std::erase(shown, ' ');
  EXPECT_EQ(shown, message);
  // The action area below the message keeps its distance.
  const auto* retry = f.ui.find("Retry");
  ASSERT_NE(retry, nullptr);
  float last_line = 0.0F;
  for (const auto& run : f.ui.texts()) {
    if (run.colour == testing::colour(255, 0, 0)) last_line = std::max(last_line, run.max.y);
  }
  EXPECT_GT(retry->min.y, last_line);
}

TEST(ScriptFontsTest, RightToLeftLettersStandInLogicalOrderUnshaped) {
  ViewFixture f;
  f.make_ready();
  // Drawn left to right as stored: the first letter leftmost, Arabic letters
  // in their basic forms, not joined.
  f.app.catalog->versions[0].label = "Minecraft שלום سلام";
  settle(f);
  EXPECT_NE(f.ui.find("Minecraft שלום سلام"), nullptr) << f.ui.screen_text();
}

TEST(ScriptFontsTest, CharactersNoFontHasShowTheReplacementGlyph) {
  ViewFixture f;
  f.ui.set_font_lookup([](const std::vector<char32_t>&, std::optional<platform::HanReading>) {
    return std::vector<platform::SystemFont>{};
  });
  make_ready_for(f, "张伟");
  // A control character, and one beyond U+FFFF, which ImGui cannot draw.
  f.app.catalog->versions[0].label = "Bell\x07 and \U0001F600";
  settle(f);
  std::string path = platform::path_text(f.app.paths->minecraft_dir);
  path.replace(path.find("张伟"), std::string("张伟").size(), replacement + replacement);
  EXPECT_NE(f.ui.find(path), nullptr) << f.ui.screen_text();
  EXPECT_NE(f.ui.find("Bell" + replacement + " and " + replacement), nullptr) << f.ui.screen_text();

  // Looked for once: later frames do not build the fonts again.
  int rebuilds = f.ui.rebuilds();
  EXPECT_EQ(rebuilds, 1);
  f.frame();
  EXPECT_EQ(f.ui.rebuilds(), rebuilds);
}

TEST(ScriptFontsTest, AtlasGrowsOnlyByTheGlyphsInUse) {
  ViewFixture f;
  f.make_ready();
  settle(f);
  const auto& fonts = f.ui.display().fonts;
  auto glyph_counts = [&] {
    std::vector<int> counts;
    for (std::size_t i = 0; i < font_role_count; ++i) counts.push_back(fonts.of(FontRole(i))->Glyphs.Size);
    return counts;
  };
  auto before = glyph_counts();
  // The letters of the path, which only the window's own texts do not have.
  EXPECT_EQ(f.ui.rebuilds(), 1);

  auto chinese = f.appdata.path() / testing::utf8_path("张伟张伟");
  write_text(chinese / "launcher_profiles.json", "{}");
  f.app.change_minecraft_folder(chinese);
  settle(f);
  auto after = glyph_counts();
  EXPECT_EQ(after[std::size_t(FontRole::mono)], before[std::size_t(FontRole::mono)] + 2);
  after[std::size_t(FontRole::mono)] = before[std::size_t(FontRole::mono)];
  EXPECT_EQ(after, before) << "the other fonts draw no such text";
  EXPECT_EQ(f.ui.rebuilds(), 2);

  // Glyphs once added stay, so going back and forth builds nothing more.
  auto korean = f.appdata.path() / testing::utf8_path("김민준");
  write_text(korean / "launcher_profiles.json", "{}");
  f.app.change_minecraft_folder(korean);
  settle(f);
  f.app.change_minecraft_folder(chinese);
  settle(f);
  EXPECT_EQ(glyph_counts()[std::size_t(FontRole::mono)], before[std::size_t(FontRole::mono)] + 5);
  EXPECT_EQ(f.ui.rebuilds(), 3);
}

TEST(ScriptFontsTest, TextFromOutsideCannotGrowTheAtlasWithoutEnd) {
  ViewFixture f;
  f.ui.set_font_lookup([](const std::vector<char32_t>&, std::optional<platform::HanReading>) {
    return std::vector<platform::SystemFont>{};
  });
  f.make_ready();
  std::string label;
  for (char32_t c = 0x4E00; c < 0x4E00 + max_extra_glyphs_per_font + 100; ++c) {
    label += static_cast<char>(0xE0 | (c >> 12));
    label += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    label += static_cast<char>(0x80 | (c & 0x3F));
  }
  f.app.catalog->versions[0].label = label;
  settle(f);
  const auto& display = f.ui.display();
  EXPECT_EQ(display.extra[std::size_t(FontRole::body)].size(), max_extra_glyphs_per_font);
  EXPECT_EQ(display.refused[std::size_t(FontRole::body)].size(), 100U);
  f.frame();
  EXPECT_EQ(f.ui.rebuilds(), 1);
}

// The window's language tells the fonts of the system how Han characters
// look where the text does not (a catalog label, a path, the window's own
// texts in Chinese): a Japanese window asks for Japanese forms, a Korean one
// for Korean, a Chinese one for its script's, and a window in a language
// that writes no Han characters leaves it to the system.
TEST(ScriptFontsTest, TheWindowsLanguageGoesWithEveryLookUpOfTheSystemsFonts) {
  for (const Language& language : carried_languages()) {
    SCOPED_TRACE(language.tag());
    ViewFixture f(540.0F, 400.0F, 1.0F, language);
    std::set<std::optional<platform::HanReading>> asked;
    f.ui.set_font_lookup(
        [&](const std::vector<char32_t>& code_points, std::optional<platform::HanReading> reading) {
          asked.insert(reading);
          return platform::fallback_font_candidates(code_points, reading);
        });
    make_ready_for(f, "张伟");
    f.app.catalog->versions[0].label = "Minecraft 1.21.1 — 直角";
    settle(f);
    EXPECT_FALSE(f.ui.shows(replacement)) << f.ui.screen_text();
    const std::map<std::string, platform::HanReading> han_writers = {
        {"ja", platform::HanReading::japanese},
        {"ko", platform::HanReading::korean},
        {"zh-CN", platform::HanReading::simplified_chinese},
        {"zh-TW", platform::HanReading::traditional_chinese}};
    std::optional<platform::HanReading> expected;
    if (auto found = han_writers.find(language.tag()); found != han_writers.end()) expected = found->second;
    EXPECT_EQ(asked, std::set<std::optional<platform::HanReading>>{expected});
  }
}

}  // namespace
}  // namespace varnel
