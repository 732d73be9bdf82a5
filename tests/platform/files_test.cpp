#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Whatever another program (or a planted pack of an earlier version) may
// have left at a name the installer writes a temporary file at. Each makes
// the thing at `name` and returns what must hold afterwards; kinds the
// system does not let this user make are skipped.
struct InTheWay {
  const char* kind;
  std::function<bool(const fs::path& name, const fs::path& elsewhere)> make;
  std::function<void(const fs::path& name, const fs::path& elsewhere, const std::string& when)> check;
};

const std::vector<InTheWay>& things_in_the_way() {
  static const std::vector<InTheWay> kinds = {
      {"a player's file",
       [](const fs::path& name, const fs::path&) {
         write_text(name, "the player's own");
         return true;
       },
       [](const fs::path& name, const fs::path&, const std::string& when) {
         EXPECT_EQ(read_text(name), "the player's own") << when;
       }},
      {"a folder",
       [](const fs::path& name, const fs::path&) {
         write_text(name / "inside.txt", "kept");
         return true;
       },
       [](const fs::path& name, const fs::path&, const std::string& when) {
         EXPECT_EQ(read_text(name / "inside.txt"), "kept") << when;
       }},
      {"a symbolic link",
       [](const fs::path& name, const fs::path& elsewhere) {
         write_text(elsewhere, "outside the game folder");
         std::error_code error;
         fs::create_symlink(elsewhere, name, error);
         return !error;
       },
       [](const fs::path&, const fs::path& elsewhere, const std::string& when) {
         EXPECT_EQ(read_text(elsewhere), "outside the game folder") << when;
       }},
      {"a dangling link",
       [](const fs::path& name, const fs::path& elsewhere) {
         std::error_code error;
         fs::create_symlink(elsewhere, name, error);
         return !error;
       },
       [](const fs::path&, const fs::path& elsewhere, const std::string& when) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << when;
       }},
      {"a hard link",
       [](const fs::path& name, const fs::path& elsewhere) {
         write_text(elsewhere, "a second name");
         std::error_code error;
         fs::create_hard_link(elsewhere, name, error);
         return !error;
       },
       [](const fs::path&, const fs::path& elsewhere, const std::string& when) {
         EXPECT_EQ(read_text(elsewhere), "a second name") << when;
       }},
  };
  return kinds;
}

class FilesTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Staging names are predictable; anything found at one is passed over, never
// opened, followed or written through.
TEST_F(FilesTest, NothingAtAStagingNameIsFollowedOrWrittenThrough) {
  for (const InTheWay& thing : things_in_the_way()) {
    const std::string when = thing.kind;
    fs::remove_all(dir_ / "game");
    fs::remove_all(dir_ / "elsewhere");
    auto staging = StagingFolder::prepare(dir_ / "game/.varnelclient/staging");
    ASSERT_TRUE(staging) << staging.error().whole_chain();
    // Planted after the folder was emptied, at the first names it hands out.
    bool made = true;
    for (int i = 0; i < 3; ++i) {
      made = made && thing.make(staging->folder() / (std::to_string(i) + ".tmp"),
                                dir_ / "elsewhere" / std::to_string(i));
    }
    if (!made) continue;
    const fs::path target = dir_ / "game/config/a.txt";
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(write_file_atomically(target, "from the pack", *staging)) << when;
    ReplacementSet set(*staging);
    auto member = set.add(dir_ / "game/options.txt");
    ASSERT_TRUE(member) << when;
    ASSERT_TRUE((*member)->write("fov:90"));
    ASSERT_TRUE((*member)->close_for_set());
    ASSERT_TRUE(set.commit()) << when;

    EXPECT_EQ(read_text(target), "from the pack") << when;
    EXPECT_EQ(read_text(dir_ / "game/options.txt"), "fov:90") << when;
    for (int i = 0; i < 3; ++i) {
      thing.check(staging->folder() / (std::to_string(i) + ".tmp"), dir_ / "elsewhere" / std::to_string(i),
                  when);
    }
    // The next installation empties the folder: the link goes, never what
    // it points to; a folder is never entered, so one with something in it
    // stays as it is.
    ASSERT_TRUE(StagingFolder::prepare(staging->folder()));
    if (std::string(thing.kind) == "a folder") {
      thing.check(staging->folder() / "0.tmp", dir_ / "elsewhere" / "0", when + ", after emptying");
    } else {
      EXPECT_TRUE(fs::is_empty(staging->folder())) << when;
    }
    if (std::string(thing.kind).ends_with("link")) {
      thing.check(staging->folder() / "0.tmp", dir_ / "elsewhere" / "0", when + ", after emptying");
    }
  }
}

// launcher_profiles.json.tmp is a name the launcher knows: whatever is there
// is removed (a link itself, never what it points to), a folder fails.
TEST_F(FilesTest, AFixedTemporaryNameIsClearedWithoutFollowingAnything) {
  for (const InTheWay& thing : things_in_the_way()) {
    const std::string when = thing.kind;
    fs::remove_all(dir_ / "mc");
    fs::remove_all(dir_ / "elsewhere");
    const fs::path target = dir_ / "mc/launcher_profiles.json";
    write_text(target, "{}");
    if (!thing.make(dir_ / "mc/launcher_profiles.json.tmp", dir_ / "elsewhere/x")) continue;
    FileReplacement replacement = FileReplacement::with_fixed_temporary(target, ".tmp");
    Status written = replacement.write_whole("{\"new\": true}");
    if (std::string(thing.kind) == "a folder") {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().whole_chain(), "a folder has the name of the temporary file");
      EXPECT_EQ(read_text(target), "{}");
    } else {
      ASSERT_TRUE(written) << when << ": " << written.error().whole_chain();
      ASSERT_TRUE(replacement.commit()) << when;
      EXPECT_EQ(read_text(target), "{\"new\": true}") << when;
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "mc/launcher_profiles.json.tmp"))) << when;
    }
    if (std::string(thing.kind) != "a player's file") {
      thing.check(dir_ / "mc/launcher_profiles.json.tmp", dir_ / "elsewhere/x", when);
    }
  }
}

// Without staging the temporary file is uniquely named beside the target:
// a file of the player's at "<name>.tmp" is never touched.
TEST_F(FilesTest, AUniqueTemporaryFileLeavesThePlayersTmpFileAlone) {
  write_text(dir_ / "fabric.json.tmp", "the player's own");
  ASSERT_TRUE(write_file_atomically(dir_ / "fabric.json", "{}"));
  EXPECT_EQ(read_text(dir_ / "fabric.json"), "{}");
  EXPECT_EQ(read_text(dir_ / "fabric.json.tmp"), "the player's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 2);
}

TEST_F(FilesTest, PreparingStagingReplacesAFileOrLinkAtItsName) {
  write_text(dir_ / "elsewhere/keep.txt", "kept");
  std::error_code error;
  fs::create_directories(dir_ / "state");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "state/staging", error);
  if (error) write_text(dir_ / "state/staging", "a file");
  auto staging = StagingFolder::prepare(dir_ / "state/staging");
  ASSERT_TRUE(staging) << staging.error().whole_chain();
  EXPECT_FALSE(fs::is_symlink(dir_ / "state/staging"));
  EXPECT_TRUE(fs::is_directory(dir_ / "state/staging"));
  EXPECT_EQ(read_text(dir_ / "elsewhere/keep.txt"), "kept");
}

// A set's members stay in staging until the set's one flush; a failure
// before commit() leaves every target as it was and nothing behind.
TEST_F(FilesTest, AnUncommittedSetChangesNoTarget) {
  write_text(dir_ / "game/a.txt", "old a");
  {
    auto staging = StagingFolder::prepare(dir_ / "staging");
    ASSERT_TRUE(staging);
    ReplacementSet set(*staging);
    for (const char* name : {"a.txt", "b.txt"}) {
      auto member = set.add(dir_ / "game" / name);
      ASSERT_TRUE(member);
      ASSERT_TRUE((*member)->write("new"));
      ASSERT_TRUE((*member)->close_for_set());
    }
  }
  EXPECT_EQ(read_text(dir_ / "game/a.txt"), "old a");
  EXPECT_FALSE(fs::exists(dir_ / "game/b.txt"));
  EXPECT_TRUE(fs::is_empty(dir_ / "staging"));
}

#ifdef __linux__
// A folder of the game folder that is a link to another volume: the rename
// from staging cannot reach it, so the file goes through a temporary file
// beside the target, and staging is left empty.
TEST_F(FilesTest, ARenameToAnotherVolumeGoesThroughATemporaryFileBesideTheTarget) {
  const fs::path other = "/dev/shm";
  struct stat here {
  }, there{};
  if (::stat(dir_.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  fs::path folder = other / ("varnel-files-test-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{folder};
  fs::create_directories(dir_ / "game");
  fs::create_directory_symlink(folder, dir_ / "game/config");
  auto staging = StagingFolder::prepare(dir_ / "staging");
  ASSERT_TRUE(staging);
  ReplacementSet set(*staging);
  auto member = set.add(dir_ / "game/config/a.txt");
  ASSERT_TRUE(member);
  ASSERT_TRUE((*member)->write("across"));
  ASSERT_TRUE((*member)->close_for_set());
  ASSERT_TRUE(set.commit());
  EXPECT_EQ(read_text(folder / "a.txt"), "across");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  EXPECT_TRUE(fs::is_empty(staging->folder()));
}
#endif

}  // namespace
}  // namespace varnel
