// The font atlas within the largest texture a drawing context takes: the
// glyphs the window's texts use, laid out as they are without a limit
// wherever they fit, and the window's own texts whatever the limit.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/catalog_builder.h"
#include "ui/fonts.h"
#include "view_fixture.h"

namespace varnel {
namespace {

using testing::ViewFixture;

const std::string replacement = "\uFFFD";

void settle(ViewFixture& f) {
  f.frame();
  f.frame();
}

// What each view shows of text from outside, with the form's folder below
// `user`.
enum class View { loading, startup_failure, ready, warning, installing, done, failed };

void show(ViewFixture& f, View view, const std::string& user, const std::string& label) {
  f.make_ready();
  // The same path in every fixture, so that their screens can be compared.
  std::filesystem::path appdata =
      std::filesystem::path("/home") / testing::utf8_path(user) / "AppData" / "Roaming";
  f.app.paths = derive_paths(appdata / ".minecraft", appdata);
  f.app.catalog->versions[0].label = label;
  switch (view) {
    case View::loading: f.app.startup = startup::Loading{}; break;
    case View::startup_failure:
      f.app.startup = startup::Failed{WindowText::verbatim("The catalog could not be read.")};
      break;
    case View::ready: break;
    case View::warning: f.app.warning = WindowText::verbatim("Close the Minecraft launcher first."); break;
    case View::installing:
      f.app.phase = phase::Installing{WindowText::verbatim("Downloading mods…"), 0.42F};
      break;
    case View::done: f.app.phase = phase::Done{}; break;
    case View::failed:
      f.app.phase = phase::Failed{WindowText::verbatim("A mod download was corrupted. Please retry.")};
      break;
  }
  settle(f);
}

std::set<char32_t> characters_of(std::string_view text) {
  std::set<char32_t> characters;
  const char* at = text.data();
  while (at < text.data() + text.size()) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, text.data() + text.size());
    characters.insert(c);
  }
  return characters;
}

// The fonts that show only the window's own texts need nothing beyond
// them; the others only the characters of texts from outside.
TEST(AtlasLimitTest, TheWindowsOwnTextsNeedNoGlyphsBeyondTheirOwn) {
  const std::string outside =
      "Minecraft 1.21.1 Close the Minecraft launcher first. Downloading mods… The "
      "catalog could not be read. A mod download was corrupted. Please retry.";
  for (View view : {View::loading, View::startup_failure, View::ready, View::warning, View::installing,
                    View::done, View::failed}) {
    SCOPED_TRACE(static_cast<int>(view));
    ViewFixture f;
    show(f, view, "alex", "Minecraft 1.21.1");
    const ExtraGlyphs& extra = f.ui.display().extra;
    for (FontRole role : {FontRole::heading, FontRole::small, FontRole::footer}) {
      EXPECT_TRUE(extra[static_cast<std::size_t>(role)].empty()) << static_cast<int>(role);
    }
    for (char32_t c : extra[static_cast<std::size_t>(FontRole::body)]) {
      EXPECT_TRUE(characters_of(outside).contains(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(f.ui.shows(replacement)) << f.ui.screen_text();
  }
}

TEST(AtlasLimitTest, EveryFontHasItsOwnTextsTheReplacementAndTheEllipsis) {
  ViewFixture f;
  const Fonts& fonts = f.ui.display().fonts;
  for (std::size_t i = 0; i < font_role_count; ++i) {
    auto role = static_cast<FontRole>(i);
    for (char32_t c : own_glyphs(role, Language::english())) {
      EXPECT_NE(fonts.of(role)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << i << ' ' << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_NE(fonts.of(role)->FindGlyphNoFallback(0xFFFD), nullptr) << i;
    EXPECT_EQ(fonts.of(role)->EllipsisChar, 0x2026) << i;
  }
  EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.body);
  EXPECT_FLOAT_EQ(fonts.body->FontSize, 16.0F);
  EXPECT_FLOAT_EQ(fonts.footer->FontSize, 11.0F);
}

// A value comes from outside and brings its own characters; a placeholder's
// braces are never drawn, whichever number it has.
TEST(AtlasLimitTest, OwnGlyphsLeaveOutThePlaceholders) {
  const Language language = Language::from_catalog(
      "xx", testing::compiled_catalog({{"Update to {0}", "Auf {0} {10} {99} ändern"}}));
  std::set<char32_t> own = own_glyphs(FontRole::body, language);
  EXPECT_TRUE(own.contains(U'ä'));
  EXPECT_FALSE(own.contains(U'{'));
  EXPECT_FALSE(own.contains(U'}'));
}

// A glyph as the screen shows it: where its quad lies and the atlas's
// pixels it draws.
struct ShownGlyph {
  unsigned codepoint;
  ImVec2 min;
  ImVec2 max;
  std::vector<unsigned char> pixels;
  friend bool operator==(const ShownGlyph& a, const ShownGlyph& b) {
    return a.codepoint == b.codepoint && a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.pixels == b.pixels;
  }
};

std::vector<ShownGlyph> shown_glyphs(ViewFixture& f) {
  int width = 0;
  int height = 0;
  const unsigned char* atlas = f.ui.atlas_pixels(width, height);
  std::vector<ShownGlyph> glyphs;
  for (const auto& run : f.ui.texts()) {
    for (const auto& glyph : run.glyphs) {
      ShownGlyph shown{glyph.codepoint, glyph.min, glyph.max, {}};
      auto left = static_cast<int>(std::lround(glyph.uv_min.x * static_cast<float>(width)));
      auto right = static_cast<int>(std::lround(glyph.uv_max.x * static_cast<float>(width)));
      auto top = static_cast<int>(std::lround(glyph.uv_min.y * static_cast<float>(height)));
      auto bottom = static_cast<int>(std::lround(glyph.uv_max.y * static_cast<float>(height)));
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) shown.pixels.push_back(atlas[y * width + x]);
      }
      glyphs.push_back(std::move(shown));
    }
  }
  return glyphs;
}

// Each view's texts against the same view without a limit, at both scales
// the tests run the window at: under a limit of 1024 (Windows' own OpenGL
// 1.1) every glyph is the same; under 256 the atlas still fits and the
// window's own texts show whole.
TEST(AtlasLimitTest, GlyphsWithinTheLimitAreTheGlyphsWithout) {
  struct Texts {
    const char* name;
    const char* user;
    const char* label;
  };
  const Texts texts[] = {{"Latin", "alex", "Minecraft 1.21.1"},
                         {"Chinese", "张伟", "Minecraft 1.21.1 — 推荐版本"},
                         {"Cyrillic", "Алексей", "Minecraft 1.21.1 — рекомендуемая"}};
  for (float scale : {1.0F, 2.0F}) {
    for (const Texts& t : texts) {
      for (View view : {View::ready, View::installing, View::done, View::failed}) {
        ViewFixture unlimited(540.0F, 400.0F, scale);
        show(unlimited, view, t.user, t.label);
        auto expected = shown_glyphs(unlimited);
        for (int limit : {1024, 256}) {
          SCOPED_TRACE(::testing::Message() << "scale " << scale << ", " << t.name << ", view "
                                            << static_cast<int>(view) << ", limit " << limit);
          ViewFixture f(540.0F, 400.0F, scale);
          f.ui.set_max_texture_size(limit);
          show(f, view, t.user, t.label);
          const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
          EXPECT_LE(atlas.TexWidth, limit);
          EXPECT_LE(atlas.TexHeight, limit);
          ASSERT_NE(f.ui.find("Varnel Client Installer"), nullptr) << f.ui.screen_text();
          EXPECT_NE(f.ui.find("By installing you agree to our"), nullptr) << f.ui.screen_text();
          const AtlasPlan& plan = f.ui.display().plan;
          bool sharpest =
              plan.oversample == 3 && plan.raster == 1.0F && plan.extras_below == AtlasPlan::every_extra;
          if (limit >= 1024) {
            EXPECT_TRUE(sharpest);
          }
          if (sharpest) {
            EXPECT_TRUE(shown_glyphs(f) == expected);
          }
          if (plan.extras_below == AtlasPlan::every_extra) {
            EXPECT_FALSE(f.ui.shows(replacement)) << f.ui.screen_text();
          }
        }
      }
    }
  }
}

// Thousands of distinct characters in one text: the atlas stays within
// the limit, the window's own texts show whole, and the characters that
// did not fit show as the replacement glyph.
TEST(AtlasLimitTest, CharactersBeyondTheLimitShowAsTheReplacement) {
  for (int limit : {512, 256}) {
    SCOPED_TRACE(limit);
    ViewFixture f(540.0F, 400.0F, 2.0F);
    f.ui.set_max_texture_size(limit);
    std::string message;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
      message += static_cast<char>(0xE0 | (c >> 12));
      message += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      message += static_cast<char>(0x80 | (c & 0x3F));
    }
    show(f, View::ready, "alex", "Minecraft 1.21.1");
    f.app.phase = phase::Failed{WindowText::verbatim(message)};
    settle(f);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, limit);
    EXPECT_LE(atlas.TexHeight, limit);
    for (const char* own : {"Varnel Client Installer", "Minecraft folder:", "Privacy Policy"}) {
      EXPECT_NE(f.ui.find(own), nullptr) << own << ": " << f.ui.screen_text();
    }
    EXPECT_TRUE(f.ui.shows(replacement));
    if (limit < 512) continue;
    // Where some extra characters fit: the Latin letters of the path and
    // the label before the last Han characters.
    for (const std::string& shown :
         {platform::path_text(f.app.paths->minecraft_dir), std::string("Minecraft 1.21.1")}) {
      EXPECT_NE(f.ui.find(shown), nullptr) << shown << ": " << f.ui.screen_text();
    }
    EXPECT_TRUE(f.ui.shows("\u4E00\u4E01\u4E02")) << "the first ones fit";
  }
}

}  // namespace
}  // namespace varnel
