/*
 * Checks how the version id is put together and how a profile is written to id/id.json under the
 * versions folder. The writing tests work in a temporary folder and compare the bytes on disk or
 * the outermost error text.
 */
#include "install/fabric_profile.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace varnel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(FabricProfileTest, IdPutsTheLoaderVersionFirst) {
  EXPECT_EQ(fabric_version_id("0.16.10", "1.21.1"), "fabric-loader-0.16.10-1.21.1");
}

TEST(FabricProfileTest, WritesTheBytesUnchangedReplacingAnOldFile) {
  TempDir dir;
  auto versions = dir / "versions";  // missing: created with the version folder
  std::string id = "fabric-loader-0.16.10-1.21.1";
  write_text(versions / id / (id + ".jar"), "jar");
  write_text(versions / id / (id + ".json"), "old and longer content");
  // The explicit length of 10 (8 characters, a zero byte and 0xFF) keeps the string from ending at
  // the zero.
  auto written = install_fabric_profile(versions, id, std::string("not json\0\xFF", 10));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, versions / id / (id + ".json"));
  EXPECT_EQ(read_text(*written), std::string("not json\0\xFF", 10));
  EXPECT_EQ(read_text(versions / id / (id + ".jar")), "jar");
}

TEST(FabricProfileTest, FailuresNameThePath) {
  TempDir dir;
  write_text(dir / "versions", "a file in the way");
  auto blocked = install_fabric_profile(dir / "versions", "id", "{}");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().outermost(), "creating " + (dir / "versions" / "id").string());

  // A folder at the file's own path lets the folder step succeed, so that the write is what fails.
  std::filesystem::create_directories(dir / "v2/id/id.json");
  auto unwritable = install_fabric_profile(dir / "v2", "id", "{}");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().outermost(), "writing " + (dir / "v2" / "id" / "id.json").string());
}

}  // namespace
}  // namespace varnel
