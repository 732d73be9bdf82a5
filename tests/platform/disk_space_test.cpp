#include "platform/disk_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

TEST(DiskSpaceTest, AFoldersVolumeHasRoomAndTheNameAPlayerKnowsItBy) {
  testing::TempDir dir;
  auto volume = platform::volume_space(dir.path());
  ASSERT_TRUE(volume) << volume.error().whole_chain();
  EXPECT_GT(volume->available, 0u);
#ifdef _WIN32
  // The temporary folder lies on a drive, named as Explorer names it.
  EXPECT_TRUE(std::regex_match(volume->name, std::regex("[A-Za-z]:"))) << volume->name;
#else
  // Where its file system is mounted: a folder above it, or itself.
  std::string folder = std::filesystem::canonical(dir.path()).string();
  EXPECT_TRUE(folder.starts_with(volume->name)) << volume->name << " for " << folder;
#endif

  auto missing = platform::volume_space(dir / "missing");
  EXPECT_FALSE(missing) << "a folder that does not exist has no volume to tell of";
}

// The installation names the disk instead of blaming the connection only
// if the system's own error for a full disk is known for one.
TEST(DiskSpaceTest, AWriteToAFullDiskSaysTheDiskIsFull) {
#ifdef _WIN32
  // wine's view of Linux's /dev/full; a Windows machine has no such device.
  const std::filesystem::path full = L"Z:\\dev\\full";
#else
  const std::filesystem::path full = "/dev/full";
#endif
  auto file = FileWriter::create(full);
  if (!file) GTEST_SKIP() << "no full device here: " << file.error().whole_chain();
  Status written = file->write(std::string(65536, 'x'));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is_disk_full()) << written.error().whole_chain();
  EXPECT_TRUE(written.error().wrap("writing x").is_disk_full());

  testing::TempDir dir;
  auto ordinary = FileWriter::create(dir / "none" / "file");
  ASSERT_FALSE(ordinary);
  EXPECT_FALSE(ordinary.error().is_disk_full()) << ordinary.error().whole_chain();
}

}  // namespace
}  // namespace varnel
