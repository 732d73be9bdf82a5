/*
 * Checks the exact text to_pretty_json() produces for layout, string escapes, numbers and key
 * order. The cases build json or ordered_json values, write them and compare whole strings, so a
 * single changed space fails. Doubles are also parsed back, to show that the short form loses
 * nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "support/json.h"

namespace varnel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ordered_json keeps the keys in the order of the input, so the expected text can follow it. An
// empty container stays on one line at any depth, while one that holds an empty container is still
// broken over several. The raw string ends at the last brace, so a final line feed would fail.
TEST(PrettyJsonTest, LaysOutNestedContainersWithTwoSpacesAndNoFinalLineFeed) {
  auto document = ordered_json::parse(R"({"name": "Varnel", "empty_object": {}, "empty_array": [],
      "nested": {"list": [1, {}, [], [[]], [{}], {"k": []}], "flag": true, "off": false, "nothing": null}})");
  EXPECT_EQ(to_pretty_json(document), R"({
  "name": "Varnel",
  "empty_object": {},
  "empty_array": [],
  "nested": {
    "list": [
      1,
      {},
      [],
      [
        []
      ],
      [
        {}
      ],
      {
        "k": []
      }
    ],
    "flag": true,
    "off": false,
    "nothing": null
  }
})");
}

TEST(PrettyJsonTest, TopLevelValuesStandAlone) {
  EXPECT_EQ(to_pretty_json(json::object()), "{}");
  EXPECT_EQ(to_pretty_json(json::array()), "[]");
  EXPECT_EQ(to_pretty_json(json(nullptr)), "null");
  EXPECT_EQ(to_pretty_json(json("text")), R"("text")");
  EXPECT_EQ(to_pretty_json(json::array({json::array({1})})), "[\n  [\n    1\n  ]\n]");
}

TEST(PrettyJsonTest, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The control characters need an explicit length of 6, because the first one is NUL. The slash,
  // DEL and text outside ASCII must come out unescaped.
  const Case cases[] = {
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x0e\x1b\x1f", 6), R"("\u0000\u0001\u000b\u000e\u001b\u001f")"},
      {"C:\\Users\\User\\AppData\\Roaming\\VarnelClient",
       R"("C:\\Users\\User\\AppData\\Roaming\\VarnelClient")"},
      {"a/b </script>", R"("a/b </script>")"},
      {"del \x7f raw", "\"del \x7f raw\""},
      {"Grüße — “Varnel” 🎮", "\"Grüße — “Varnel” 🎮\""},
      {" ~", "\" ~\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_pretty_json(json(c.text)), c.written);
    // Keys have to be escaped by the same rules as values.
    EXPECT_EQ(to_pretty_json(json::object({{c.text, 1}})), "{\n  " + c.written + ": 1\n}") << "as a key";
  }
}

TEST(PrettyJsonTest, WritesIntegersInPlainDecimal) {
  EXPECT_EQ(to_pretty_json(json(std::uint64_t{3})), "3");
  EXPECT_EQ(to_pretty_json(json(std::int64_t{-3})), "-3");
  EXPECT_EQ(to_pretty_json(json(std::int64_t{0})), "0");
  // The extremes of both 64-bit types would lose digits if the writer went through double.
  EXPECT_EQ(to_pretty_json(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_pretty_json(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

// Whole values get ".0" or an exponent, so they are read back as doubles and not as integers.
// Plain notation reaches up to 1e15 and down to 0.00001 here, while 1e16 and 1.5e-7 use an
// exponent.
TEST(PrettyJsonTest, WritesDoublesShortestAndRecognisablyDouble) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> cases[] = {
      {1.50, "1.5"},
      {3.0, "3.0"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e300, "1e300"},
      {-1e300, "-1e300"},
      {1.2345678901234568e29, "1.2345678901234568e29"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {infinity, "null"},
      {-infinity, "null"},
  };
  for (const auto& [value, written] : cases) {
    EXPECT_EQ(to_pretty_json(json(value)), written) << written;
    // JSON has no NaN or infinity; they become null, which cannot be read back as a number.
    if (written == "null") continue;
    auto back = json::parse(written);
    EXPECT_TRUE(back.is_number_float()) << written;
    EXPECT_EQ(back.get<double>(), value) << written;
    // Needed beside the comparison above, because -0.0 == 0.0 holds.
    EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(value)) << written;
  }
}

// As a signed char the first byte of "été", 0xC3, would be negative and sort before "B"; as an
// unsigned one it comes last. A prefix precedes the longer key, so "a" stands before "aa".
TEST(PrettyJsonTest, GenericDocumentsSortKeysByUnsignedBytes) {
  json document = json::object();
  for (const char* key : {"b", "\xC3\xA9t\xC3\xA9", "a", "B", "_", "aa", ""}) document[key] = 1;
  EXPECT_EQ(to_pretty_json(document), R"({
  "": 1,
  "B": 1,
  "_": 1,
  "a": 1,
  "aa": 1,
  "b": 1,
  "été": 1
})");
}

TEST(PrettyJsonTest, OrderedDocumentsKeepInsertionOrder) {
  ordered_json record;
  record["modpack_version"] = "1.2.0";
  record["mc_version"] = "1.21.1";
  // The braces give an array because the elements are plain strings; nlohmann would turn a list of
  // key and value pairs into an object.
  record["mods"] = {"mods/B.jar", "mods/a.jar"};
  EXPECT_EQ(to_pretty_json(record), R"({
  "modpack_version": "1.2.0",
  "mc_version": "1.21.1",
  "mods": [
    "mods/B.jar",
    "mods/a.jar"
  ]
})");
}

}  // namespace
}  // namespace varnel
