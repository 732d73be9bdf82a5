#include "support/error.h"

#include <gtest/gtest.h>

#include <cerrno>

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
}

TEST(ErrorTest, WrapErrorLeavesSuccessAlone) {
  Result<int> ok = 3;
  EXPECT_EQ(*wrap_error(ok, "context"), 3);
  Result<int> bad = fail("inner");
  EXPECT_EQ(wrap_error(bad, "outer").error().whole_chain(), "outer: inner");
}

}  // namespace
}  // namespace varnel
