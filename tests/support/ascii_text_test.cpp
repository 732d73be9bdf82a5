#include "support/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

// Only A to Z fold: a byte of a UTF-8 text, or a letter that a Latin-1
// locale would fold ('\xC4' and '\xE4', Ä and ä), is never changed.
TEST(AsciiTextTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(lowered("Content-Length: 12"), "content-length: 12");
  EXPECT_EQ(lowered("M\xC3\x84RZ \xC4"), "m\xC3\x84rz \xC4");
  EXPECT_TRUE(equal_ignoring_case("Minecraft.EXE", "minecraft.exe"));
  EXPECT_FALSE(equal_ignoring_case("\xC4", "\xE4"));
  EXPECT_FALSE(equal_ignoring_case("minecraft.exe", "minecraft.ex"));
}

TEST(AsciiTextTest, APrefixIsComparedOnlyWhereTheTextHasOne) {
  struct Case {
    const char* text;
    const char* prefix;
    bool starts;
  };
  const Case cases[] = {
      {"HTTPS://content.varnel.example/", "https:", true},
      {"Location: /next", "location:", true},
      {"", "", true},
      {"https", "https:", false},
      {"http://content.varnel.example/", "https:", false},
      {" https://content.varnel.example/", "https:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.prefix);
    EXPECT_EQ(starts_with_ignoring_case(c.text, c.prefix), c.starts);
  }
}

}  // namespace
}  // namespace varnel
