#include "support/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalog_builder.h"
#include "support/compiled_catalog.h"
#include "support/language_choice.h"

namespace varnel {
namespace {

using testing::compiled_catalog;

TEST(LanguageChoiceTest, TheFirstPreferredLanguageWithACatalogWins) {
  const std::vector<std::string_view> available = {"en", "de", "pt-BR", "ja", "zh-Hans", "zh-Hant", "fr-CA"};
  const std::vector<std::string_view> simplified_only = {"en", "zh-CN"};
  const std::vector<std::string_view> traditional_only = {"zh_TW"};
  struct Case {
    std::vector<std::string> preferred;
    const char* chosen;                                      // null: none of them
    const std::vector<std::string_view>* offered = nullptr;  // `available` when null
  };
  const Case cases[] = {
      {{"de-DE"}, "de"},
      {{"de"}, "de"},
      {{"DE-at"}, "de"},
      {{"pt-BR"}, "pt-BR"},
      {{"pt-PT"}, "pt-BR"},
      {{"pt"}, "pt-BR"},
      {{"fr-CA"}, "fr-CA"},
      {{"fr-FR"}, "fr-CA"},
      {{"ja-JP"}, "ja"},
      // In order: the first that has one, whatever comes later.
      {{"ar-EG", "he", "ja-JP", "de-DE"}, "ja"},
      {{"en-US", "de-DE"}, "en"},
      {{"ar-SA"}, nullptr},
      {{}, nullptr},
      {{"", "de"}, "de"},
      // Chinese by script, from the region where the tag names none.
      {{"zh-CN"}, "zh-Hans"},
      {{"zh-SG"}, "zh-Hans"},
      {{"zh-Hans"}, "zh-Hans"},
      {{"zh"}, "zh-Hans"},
      {{"zh-TW"}, "zh-Hant"},
      {{"zh-HK"}, "zh-Hant"},
      {{"zh-MO"}, "zh-Hant"},
      {{"zh-Hant"}, "zh-Hant"},
      {{"zh-Hant-HK"}, "zh-Hant"},
      {{"zh-Hans-HK"}, "zh-Hans"},
      // POSIX locale names read the same.
      {{"de_DE.UTF-8"}, "de"},
      {{"pt_BR.utf8@euro"}, "pt-BR"},
      {{"zh_TW.UTF-8"}, "zh-Hant"},
      // One Chinese script never serves the other.
      {{"zh-TW"}, nullptr, &simplified_only},
      {{"zh-SG"}, "zh-CN", &simplified_only},
      {{"zh-Hans"}, nullptr, &traditional_only},
      {{"zh-HK", "en"}, "zh_TW", &traditional_only},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& tag : c.preferred) shown += tag + " ";
    const auto& offered = c.offered != nullptr ? *c.offered : available;
    auto chosen = choose_language(c.preferred, offered);
    if (c.chosen == nullptr) {
      EXPECT_FALSE(chosen) << shown << "chose " << (chosen ? offered[*chosen] : "");
    } else {
      ASSERT_TRUE(chosen) << shown;
      EXPECT_EQ(offered[*chosen], c.chosen) << shown;
    }
  }
}

TEST(LanguageTest, ACatalogTranslatesWhatItHasAndLeavesTheRestEnglish) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    auto bytes = compiled_catalog({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"Install", "Installieren"},
                                   {"Update to {0}", "Auf {0} aktualisieren"},
                                   {"Retry", ""},
                                   {"A text the window no longer has", "Ein alter Text"}},
                                  big_endian);
    Language language = Language::from_catalog("de", bytes);
    EXPECT_EQ(language.tag(), "de");
    EXPECT_EQ(language.text(Text::install), "Installieren");
    EXPECT_EQ(language.say(WindowText(Text::update_to, {"2.5.0"})), "Auf 2.5.0 aktualisieren");
    EXPECT_EQ(language.text(Text::retry), "Retry");
    EXPECT_EQ(language.text(Text::recheck), "Re-check");
    EXPECT_EQ(language.say(WindowText::verbatim("GET http://x")), "GET http://x");
    EXPECT_EQ(language.translated_count(), 2U);
  }
}

TEST(LanguageTest, ACatalogThatCannotBeReadLeavesEveryTextEnglish) {
  auto good = compiled_catalog({{"Install", "Installieren"}});
  std::vector<std::vector<unsigned char>> bad = {{}, {0xde, 0x12}, good, good, good};
  bad[2][0] = 0x00;                  // no catalog's magic number
  bad[3].resize(bad[3].size() - 3);  // a string beyond the end
  bad[4][8] = 0xff;                  // more entries than bytes
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(read_compiled_catalog(bad[i])) << i;
    Language language = Language::from_catalog("de", bad[i]);
    EXPECT_EQ(language.text(Text::install), "Install") << i;
    EXPECT_EQ(language.translated_count(), 0U) << i;
  }
  EXPECT_TRUE(read_compiled_catalog(good));
}

// The catalogs the build compiled into the program: each with a
// translation of every text (the test of po/ checks the same of the
// sources; this is what reaches the player), and English first.
TEST(LanguageTest, EveryCarriedLanguageHasEveryText) {
  auto languages = carried_languages();
  ASSERT_GE(languages.size(), 2U);
  EXPECT_EQ(languages[0].tag(), "en");
  for (const Language& language : languages.subspan(1)) {
    EXPECT_EQ(language.translated_count(), window_text_table().size()) << language.tag();
    EXPECT_NE(language.text(Text::install), "Install") << language.tag();
  }
  EXPECT_EQ(&language_for(std::vector<std::string>{"ar-EG"}), &Language::english());
  EXPECT_EQ(language_for(std::vector<std::string>{"de-CH"}).tag(), "de");
}

}  // namespace
}  // namespace varnel
