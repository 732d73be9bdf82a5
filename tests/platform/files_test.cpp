#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A link to the folder `target` at `link`: a symbolic link, or on Windows
// a junction; an empty text when made, else why not.
std::string make_folder_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // A mount-point reparse point, as "mklink /J" makes it.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return "CreateDirectoryW failed";
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return "opening the junction's folder failed";
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<unsigned char>(value & 0xFF);
    buffer[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  const std::size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
  const std::size_t print_bytes = print.size() * sizeof(wchar_t);
  *reinterpret_cast<DWORD*>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute_bytes);
  put16(12, substitute_bytes + sizeof(wchar_t));
  put16(14, print_bytes);
  std::copy(substitute.begin(), substitute.end(), reinterpret_cast<wchar_t*>(buffer.data() + 16));
  std::copy(print.begin(), print.end(),
            reinterpret_cast<wchar_t*>(buffer.data() + 16 + substitute_bytes + sizeof(wchar_t)));
  DWORD returned = 0;
  BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  DWORD error = GetLastError();
  CloseHandle(folder);
  if (made) return "";
  RemoveDirectoryW(link.c_str());
  return "FSCTL_SET_REPARSE_POINT failed with error " + std::to_string(error);
#else
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return error ? error.message() : "";
#endif
}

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
    auto prepared = StagingFolder::prepare(dir_ / "game/.varnelclient/staging");
    ASSERT_TRUE(prepared) << prepared.error().whole_chain();
    std::optional<StagingFolder> staging(std::move(*prepared));
    const fs::path folder = staging->folder();
    // Planted after the folder was emptied, at the first names it hands out.
    bool made = true;
    for (int i = 0; i < 3; ++i) {
      made = made && thing.make(staging->folder() / (std::to_string(i) + ".tmp"),
                                dir_ / "elsewhere" / std::to_string(i));
    }
    if (!made) continue;
    const fs::path target = dir_ / "game/config/a.txt";
    fs::create_directories(target.parent_path());
    Status written = write_file_atomically(target, "from the pack", *staging);
    ASSERT_TRUE(written) << when << ": " << written.error().whole_chain();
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
    // (This run's folder closed first: Windows lets one run hold it.)
    staging.reset();
    ASSERT_TRUE(StagingFolder::prepare(folder));
    if (std::string(thing.kind) == "a folder") {
      thing.check(folder / "0.tmp", dir_ / "elsewhere" / "0", when + ", after emptying");
    } else {
      EXPECT_TRUE(fs::is_empty(folder)) << when;
    }
    if (std::string(thing.kind).ends_with("link")) {
      thing.check(folder / "0.tmp", dir_ / "elsewhere" / "0", when + ", after emptying");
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

// The staging folder, or the state folder above it, swapped for a link to
// a folder elsewhere while a run holds it open: what the run creates,
// places, reads, empties and removes stays with the folders it opened.
TEST_F(FilesTest, AStagingFolderSwappedForALinkRedirectsNothing) {
  std::string no_link;
  for (std::string swapped_kind : {"staging", "state"}) {
    const std::string when = "the " + swapped_kind + " folder swapped";
    fs::remove_all(dir_ / "game");
    fs::remove_all(dir_ / "outside");
    const fs::path state = dir_ / "game/.varnelclient";
    const fs::path outside = dir_ / "outside";
    for (const char* name : {"0.tmp", "1.tmp", "a.txt", "installed.json", "staging/0.tmp", "staging/1.tmp"}) {
      write_text(outside / name, std::string("the owner's ") + name);
    }
    std::map<std::string, std::string> before;
    for (const auto& item : fs::recursive_directory_iterator(outside)) {
      if (item.is_regular_file()) before[item.path().string()] = read_text(item.path());
    }
    write_text(state / "installed.json", "the previous record");
    auto state_folder = StateFolder::open(state);
    ASSERT_TRUE(state_folder) << state_folder.error().error.whole_chain();
    auto staging = state_folder->prepare_staging("staging");
    ASSERT_TRUE(staging) << staging.error().whole_chain();
    auto first = staging->create_file();
    ASSERT_TRUE(first && first->write("first") && first->close()) << when;

    const fs::path swapped = swapped_kind == "staging" ? state / "staging" : state;
    const fs::path away = swapped.string() + ".away";
    std::error_code error;
    fs::rename(swapped, away, error);
#ifdef _WIN32
    // Windows renames no folder that a run holds open without shared
    // deletion (the state folder): nothing can be redirected there.
    if (error) continue;
#endif
    ASSERT_FALSE(error) << error.message();
    if (std::string why = make_folder_link(outside, swapped); !why.empty()) {
      no_link = why;
      continue;
    }
    const fs::path real_state = swapped_kind == "state" ? away : state;

    auto second = staging->create_file();
    ASSERT_TRUE(second && second->write("second") && second->close()) << when;
    auto record = state_folder->open_file("installed.json");
    ASSERT_TRUE(record) << when;
    char buffer[64] = {};
    auto count = record->read({reinterpret_cast<unsigned char*>(buffer), sizeof buffer});
    ASSERT_TRUE(count) << when;
    EXPECT_EQ(std::string(buffer, *count), "the previous record") << when;
    fs::create_directories(dir_ / "game/mods");
    ASSERT_TRUE(staging->place(first->path(), dir_ / "game/mods/a.jar")) << when;
    ASSERT_TRUE(staging->place(second->path(), state / "installed.json")) << when;
    auto third = staging->create_file();
    ASSERT_TRUE(third && third->write("left") && third->close()) << when;
    staging->empty();
    staging->remove();

    EXPECT_EQ(read_text(dir_ / "game/mods/a.jar"), "first") << when;
    EXPECT_EQ(read_text(real_state / "installed.json"), "second") << when;
    std::map<std::string, std::string> after;
    for (const auto& item : fs::recursive_directory_iterator(outside)) {
      if (item.is_regular_file()) after[item.path().string()] = read_text(item.path());
    }
    EXPECT_EQ(after, before) << when;
    // Reached through the state folder's handle, the staging folder's entry
    // there is still this folder after the state folder moved, and goes;
    // a staging folder moved away is not at its name any more, and stays.
    if (swapped_kind == "state") {
      EXPECT_FALSE(fs::exists(real_state / "staging")) << when;
    } else {
      EXPECT_TRUE(fs::is_directory(state / "staging.away")) << when;
    }
  }
  if (!no_link.empty()) GTEST_SKIP() << "no link to a folder can be made here: " << no_link;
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
