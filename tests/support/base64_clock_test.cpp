#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/base64.h"
#include "support/clock.h"

namespace varnel {
namespace {

std::string encode(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(encode(input), output) << '"' << input << '"';
}

TEST(Base64Test, LongInputHasNoLineBreaksAndUsesTheWholeAlphabet) {
  std::vector<unsigned char> bytes(16000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  auto text = base64_encode(bytes);
  EXPECT_EQ(text.size(), 21336u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
}

TEST(ClockTest, FormatsUtcWithTruncatedZeroPaddedMilliseconds) {
  using namespace std::chrono;
  struct Case {
    sys_days day;
    nanoseconds time_of_day;
    std::string text;
  };
  const Case cases[] = {
      {2025y / March / 14, 9h + 26min + 53s + 589900us, "2025-03-14T09:26:53.589Z"},
      {2025y / March / 4, 5h + 6min + 7s + 8ms, "2025-03-04T05:06:07.008Z"},
      {2024y / December / 31, 23h + 59min + 59s + 999999999ns, "2024-12-31T23:59:59.999Z"},
      {2024y / February / 29, 0s, "2024-02-29T00:00:00.000Z"},
      {1970y / January / 1, 0s, "1970-01-01T00:00:00.000Z"},
      // Before the epoch the fraction still counts forward within its second.
      {1969y / December / 31, 23h + 59min + 59s + 500ms, "1969-12-31T23:59:59.500Z"},
  };
  for (const auto& c : cases) {
    auto instant = time_point_cast<system_clock::duration>(c.day + c.time_of_day);
    EXPECT_EQ(format_rfc3339_utc(instant), c.text);
  }
}

TEST(ClockTest, NowHasTheFixedShape) {
  auto text = now_rfc3339_utc();
  ASSERT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text[23], 'Z');
}

}  // namespace
}  // namespace varnel
