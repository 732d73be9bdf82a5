#include "support/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

TEST(DigestTest, DigestsMatchIgnoringOnlyAsciiCase) {
  struct Case {
    std::string actual;
    std::string expected;
    bool match;
  };
  const Case cases[] = {
      {"a9993e36", "a9993e36", true},
      {"a9993e36", "A9993E36", true},
      {"abcdef", "AbCdEf", true},
      {"", "", true},
      {"a9993e36", "a9993e3", false},
      {"a9993e36", "a9993e360", false},
      {"a9993e36", "", false},
      {"a9993e36", "a9993e37", false},
      {"a9993e36", "a9993e3g", false},
      {"a9993e36", " a9993e3", false},
      {"a9993e36", "a9993e36 ", false},
      // Only ASCII letters fold: 'a' + 0x80 and 'A' + 0x80 differ.
      {"\xE1", "\xC1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digests_match(c.actual, c.expected), c.match) << c.actual << " vs " << c.expected;
  }
}

}  // namespace
}  // namespace varnel
