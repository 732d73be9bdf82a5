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
