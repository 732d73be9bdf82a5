// Stands in for the end-to-end tests in a build without the window shell
// (VARNEL_BUILD_GUI=OFF), where there is no program to drive.

#include <gtest/gtest.h>

TEST(InstallerEndToEndTest, NeedsTheProgram) { GTEST_SKIP() << "built without the window shell"; }
