#include "support/window_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace varnel {
namespace {

TEST(WindowTextsTest, PlaceholdersTakeTheirValuesWhereverTheyStand) {
  const std::vector<std::string> values = {"3", "12"};
  struct Case {
    const char* pattern;
    const char* filled;
  };
  for (const auto& c : {
           Case{"Downloading mods… ({0}/{1})", "Downloading mods… (3/12)"},
           Case{"{1} Mods, Nummer {0}", "12 Mods, Nummer 3"},
           Case{"{0}{0}", "33"},
           Case{"{{0}} and }}", "{0} and }"},
           // What a faulty translation may hold shows as it stands.
           Case{"{2} of {1}", "{2} of 12"},
           Case{"{x} {} {01", "{x} {} {01"},
           Case{"ends in {", "ends in {"},
           Case{"}{", "}{"},
       }) {
    EXPECT_EQ(fill_placeholders(c.pattern, values), c.filled) << c.pattern;
  }
  // A value is never read for placeholders of its own.
  EXPECT_EQ(fill_placeholders("{0}", std::vector<std::string>{"{0}{1}"}), "{0}{1}");
}

TEST(WindowTextsTest, TheTableKeysEveryTextByADistinctEnglishText) {
  std::set<std::string_view> seen;
  for (const TextEntry& entry : window_text_table()) {
    EXPECT_FALSE(entry.english.empty());
    EXPECT_TRUE(seen.insert(entry.english).second) << "two texts read \"" << entry.english << "\"";
    EXPECT_EQ(english_of(entry.text), entry.english);
  }
}

// The English of a text with its values, as install.log and English
// players get it; escaped, only the values from outside change.
TEST(WindowTextsTest, EnglishOfKeyedAndVerbatimTextsAndTheirEscapedValues) {
  EXPECT_EQ(WindowText(Text::install).english(), "Install");
  EXPECT_EQ(WindowText(Text::update_to, {"2.4.0"}).english(), "Update to 2.4.0");
  EXPECT_EQ(WindowText(Text::mod_corrupted, {"mods/a.jar"}).english(),
            "A mod download was corrupted (mods/a.jar). Please retry.");
  EXPECT_EQ(WindowText::verbatim("GET http://x/{0}").english(), "GET http://x/{0}");
  EXPECT_EQ(WindowText().english(), "");

  WindowText text(Text::unsafe_path, {"mods/a\nb.jar"});
  EXPECT_EQ(text.escaped().english(),
            "The modpack contains an unsafe file path and was rejected: mods/a\\nb.jar");
  EXPECT_EQ(text.escaped().text(), Text::unsafe_path);
  EXPECT_EQ(WindowText::verbatim("a\u202eb").escaped().english(), "a\\u202eb");
}

}  // namespace
}  // namespace varnel
