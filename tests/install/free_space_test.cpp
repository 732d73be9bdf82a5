#include "install/free_space.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;
constexpr std::uint64_t gib = 1024 * mib;

// Rounded up: freeing what the sentence says must be enough. A manifest's
// sizes may add up to far more than any volume holds (up to 2^61).
TEST(FreeSpaceTest, SizesReadAsAPlayerReadsThemAndNeverTooSmall) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {1, "1 MB"},
      {mib, "1 MB"},
      {mib + 1, "2 MB"},
      {230 * mib, "230 MB"},
      {gib, "1024 MB"},
      {gib + 1, "1.1 GB"},
      {3 * gib, "3 GB"},
      {13 * gib / 10 + 1, "1.4 GB"},
      {std::uint64_t{1} << 61, "2147483648 GB"},
      {UINT64_MAX, "17179869184 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(space_text(bytes), text) << bytes;
}

TEST(FreeSpaceTest, TheSpaceNeededIsThePeakWhileFilesAreWrittenInOrder) {
  struct Case {
    const char* what;
    std::vector<PlannedWrite> writes;
    std::uint64_t needed;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"whole blocks", {{1, 0}, {4097, 0}}, 3 * 4 * kib},
      // The old file goes only once the new one is whole.
      {"a file replaced by one as large", {{mib, mib}}, mib},
      {"an update of the same sizes", {{mib, mib}, {mib, mib}, {2 * mib, 2 * mib}}, 2 * mib},
      {"a smaller file gives room to the next", {{mib, 3 * mib}, {2 * mib, 0}}, mib},
      {"a file without a declared size", {{0, 0}, {mib, 0}}, mib},
      {"sizes no volume has", {{UINT64_MAX, 0}, {UINT64_MAX, 0}}, std::uint64_t{1} << 61},
  };
  for (const Case& c : cases) EXPECT_EQ(space_needed(c.writes), c.needed) << c.what;
}

TEST(FreeSpaceTest, TooLittleRoomNamesTheVolumeAndTheSpaceToFree) {
  testing::TempDir dir;
  auto volume = platform::volume_space(dir.path());
  ASSERT_TRUE(volume) << volume.error().whole_chain();

  // Other programs write and delete meanwhile: the room moves a little.
  EXPECT_TRUE(check_free_space(dir.path(), 0));
  EXPECT_TRUE(check_free_space(dir.path(), volume->available / 2));
  Status short_of_room = check_free_space(dir.path(), volume->available + 230 * mib);
  ASSERT_FALSE(short_of_room);
  ASSERT_EQ(short_of_room.error().chain().size(), 1u);
  std::smatch shortfall;
  const std::string& sentence = short_of_room.error().outermost();
  ASSERT_TRUE(std::regex_match(sentence, shortfall,
                               std::regex("There isn't enough space on (.+) — free up ([0-9]+) MB there, "
                                          "then retry\\.")))
      << sentence;
  EXPECT_EQ(shortfall[1], volume->name);
  EXPECT_NEAR(std::stoi(shortfall[2]), 230, 20);

  Error full = name_full_disk(Error::from_errno(ENOSPC).wrap("writing x"), dir.path());
  EXPECT_EQ(full.outermost(), volume->name + " is full — free up some space there, then retry.");
  EXPECT_TRUE(full.is_disk_full());
}

}  // namespace
}  // namespace varnel
