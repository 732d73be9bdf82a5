#include "support/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace varnel {
namespace {

TEST(ErrorTest, RendersOutermostAndWholeChain) {
  Error error =
      Error::message("GET https://x/y").wrap("Couldn't set up Fabric. Check your connection and retry.");
  EXPECT_EQ(error.outermost(), "Couldn't set up Fabric. Check your connection and retry.");
  EXPECT_EQ(error.whole_chain(), "Couldn't set up Fabric. Check your connection and retry.: GET https://x/y");
  EXPECT_EQ(Error::message("alone").whole_chain(), "alone");
}

TEST(ErrorTest, SystemErrorsCarryTheirDescription) {
  EXPECT_EQ(Error::from_errno(ENOENT).outermost(), "No such file or directory");
  EXPECT_EQ(Error::from_error_code(std::make_error_code(std::errc::permission_denied)).outermost(),
            "Permission denied");
}

TEST(ErrorTest, EachWrapGoesOutsideAndLeavesACopiedErrorAlone) {
  const Error inner = Error::message("No space left on device");
  Error middle = inner.wrap("writing /x/installed.json");
  Error outer = std::move(middle).wrap("Couldn't save the installation record.");
  EXPECT_EQ(inner.chain(), std::vector<std::string>{"No space left on device"});
  EXPECT_EQ(outer.chain(),
            (std::vector<std::string>{"Couldn't save the installation record.", "writing /x/installed.json",
                                      "No space left on device"}));
  EXPECT_EQ(outer.whole_chain(),
            "Couldn't save the installation record.: writing /x/installed.json: No space left on device");
}

// The window shows the outermost message in the player's language where it
// is a text of its own; the log keeps every message in English.
TEST(ErrorTest, TheOutermostTextOfTheWindowsOwnTravelsWithItsValues) {
  Error error = Error::message("HTTP status 404")
                    .wrap("GET http://x/mods/a.jar")
                    .wrap(WindowText(Text::mod_download_failed, {"mods/a.jar"}));
  EXPECT_EQ(error.shown(), WindowText(Text::mod_download_failed, {"mods/a.jar"}));
  EXPECT_EQ(error.outermost(), "Couldn't download mods/a.jar. Check your connection and retry.");
  EXPECT_EQ(error.whole_chain(),
            "Couldn't download mods/a.jar. Check your connection and retry.: GET http://x/mods/a.jar: "
            "HTTP status 404");

  // A lower-level text outside it is what the window shows then, as it is.
  Error outer = std::move(error).wrap("placing /x/mods/a.jar");
  EXPECT_EQ(outer.shown(), WindowText::verbatim("placing /x/mods/a.jar"));
  EXPECT_EQ(Error::from_errno(ENOENT).shown(), WindowText::verbatim("No such file or directory"));
  EXPECT_EQ(Error::message(Text::modpack_corrupted).outermost(),
            "The modpack download was corrupted. Please retry.");
}

TEST(ErrorTest, ControlCharactersAreEscapedAndTheRestIsKept) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mods/a.jar", "mods/a.jar"},
      {"a\nb", "a\\nb"},
      {"a\r\n[install error] forged", "a\\r\\n[install error] forged"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred", "\\u001b[31mred"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"del\x7f", "del\\u007f"},
      {"next\xC2\x85line", "next\\u0085line"},
      {"C:\\Users\\Zoë\\小明 ✓", "C:\\Users\\Zoë\\小明 ✓"},
      {"\xC2\xA0no-break space", "\xC2\xA0no-break space"},
      {"cut \xC2", "cut \xC2"},
      // Separators that fake a line break, controls that reorder the shown text.
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"mods/\u202Eraj.exe", "mods/\\u202eraj.exe"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
      // Their neighbours are ordinary text: a dash, a narrow no-break space,
      // a word joiner, and the sequences cut short.
      {"\u2027\u202F\u2060\u206A", "\u2027\u202F\u2060\u206A"},
      {"cut \xE2\x80", "cut \xE2\x80"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(escape_control_characters(text), shown) << text;
}

TEST(ErrorTest, WrapErrorLeavesSuccessAlone) {
  Result<int> ok = 3;
  EXPECT_EQ(*wrap_error(ok, "context"), 3);
  Result<int> bad = fail("inner");
  EXPECT_EQ(wrap_error(bad, "outer").error().whole_chain(), "outer: inner");
  Status done;
  EXPECT_TRUE(wrap_error(done, "context"));
  Status failed = fail(Error::from_errno(EACCES));
  EXPECT_EQ(wrap_error(failed, "replacing x").error().whole_chain(), "replacing x: Permission denied");
}

}  // namespace
}  // namespace varnel
