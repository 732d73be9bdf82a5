// The wait for files that another program holds open: only where another
// program can be what holds the file, and within the run's limit. Windows
// only (the test file compiles to nothing elsewhere).

#ifdef _WIN32
#include "platform/windows/busy_file_retry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::windows::retry_rename_while_busy;
using platform::windows::retry_while_busy;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Counts the attempts of a Windows call that reports failure through
// GetLastError.
struct CountedAttempt {
  std::function<bool()> call;
  int attempts = 0;
  std::function<bool()> operator()() {
    return [this] {
      ++attempts;
      return call();
    };
  }
};

// Windows denies CREATE_ALWAYS over a hidden or system file, and any write
// to a read-only one: no other program is involved, and waiting would only
// delay the failure. Wine (run as root, as the tests may be) refuses none
// of them, so the attempt answers as Windows does; the file and its
// attributes, which the wait goes by, are real.
TEST(BusyFileRetry, AFileThatWindowsRefusesForItsAttributesIsNotWaitedFor) {
  TempDir dir;
  for (DWORD attribute : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    SCOPED_TRACE(attribute);
    const fs::path file = dir / ("pack" + std::to_string(attribute) + ".mrpack");
    write_text(file, "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), attribute));
    CountedAttempt create{[] {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }};
    EXPECT_EQ(retry_while_busy(file, create()), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(create.attempts, 1);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  // An ordinary file that is denied is what a program that holds it open
  // causes (a file deleted while held): that is waited for.
  const fs::path ordinary = dir / "ordinary.txt";
  write_text(ordinary, "old");
  CountedAttempt denied_twice{[&] {
    SetLastError(ERROR_ACCESS_DENIED);
    return denied_twice.attempts > 2;
  }};
  EXPECT_EQ(retry_while_busy(ordinary, denied_twice()), 0u);
  EXPECT_EQ(denied_twice.attempts, 3);
}

// A rename waits while another program holds either of its files: the
// target, or the source, the installer's own file, which a virus scanner
// opens as soon as it is written.
TEST(BusyFileRetry, ARenameIsWaitedForWhileItsSourceOrItsTargetIsHeld) {
  TempDir dir;
  const fs::path source = dir / "staged.tmp";
  const fs::path target = dir / "options.txt";
  auto rename = [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; };
  for (const fs::path& held : {source, target}) {
    SCOPED_TRACE(held.filename().string());
    write_text(source, "new");
    write_text(target, "old");
    auto holder = testing::hold_files({held}, 300ms);
    ASSERT_TRUE(holder);
    CountedAttempt attempt{rename};
    EXPECT_EQ(retry_rename_while_busy(source, target, attempt()), 0u);
    EXPECT_GT(attempt.attempts, 1);
    EXPECT_EQ(read_text(target), "new");
  }
}

// A freshly written file of the installer's, held for half a second without
// shared deletion, as a scanner holds it: its placing waits and succeeds,
// from the staging folder (mods, the pack, configuration) as from a
// temporary file of a fixed name beside the target (the launcher's files).
TEST(BusyFileRetry, AFreshlyWrittenFileThatAScannerHoldsIsPlacedOnceLetGo) {
  TempDir dir;
  auto staging = StagingFolder::prepare(dir / "state/staging");
  ASSERT_TRUE(staging);
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& target)> write;  // the written file
    std::function<Status(const fs::path& written, const fs::path& target)> place;
  };
  std::optional<FileReplacement> beside;
  const Case cases[] = {
      {"staged",
       [&](const fs::path&) {
         auto staged = staging->create_file();
         EXPECT_TRUE(staged && staged->write("new") && staged->close());
         return staged ? staged->path() : fs::path();
       },
       [&](const fs::path& written, const fs::path& target) { return staging->place(written, target); }},
      {"fixed name beside",
       [&](const fs::path& target) {
         beside.emplace(FileReplacement::with_fixed_temporary(target, ".tmp"));
         EXPECT_TRUE(beside->write_whole("new"));
         return beside->temporary();
       },
       [&](const fs::path&, const fs::path&) { return beside->commit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir / (std::string(c.name) + ".jar");
    write_text(target, "old");
    const fs::path written = c.write(target);
    auto holder = testing::hold_files({written}, 500ms);
    ASSERT_TRUE(holder);
    Status placed = c.place(written, target);
    EXPECT_TRUE(placed) << (placed ? "" : placed.error().whole_chain());
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::exists(written));
  }
}

// A run that meets many held files must still end soon: once its waits
// have used up the limit, a held file fails at the first refusal.
TEST(BusyFileRetry, TheWaitsOfARunStopAtItsLimit) {
  TempDir dir;
  const fs::path first = dir / "mods/a.jar";
  const fs::path second = dir / "mods/b.jar";
  write_text(first, "a");
  write_text(second, "b");
  auto holder = testing::hold_files({first, second}, 1min);
  ASSERT_TRUE(holder);

  BusyFileWaitLimit limit(300ms);
  CountedAttempt remove_first{[&] { return DeleteFileW(first.c_str()) != 0; }};
  EXPECT_EQ(retry_while_busy(first, remove_first()), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_GT(remove_first.attempts, 1);
  CountedAttempt remove_second{[&] { return DeleteFileW(second.c_str()) != 0; }};
  EXPECT_EQ(retry_while_busy(second, remove_second()), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(remove_second.attempts, 1);
  EXPECT_EQ(remove_file(second).has_value(), false);
  EXPECT_EQ(read_text(second), "b");
}

}  // namespace
}  // namespace varnel
#endif  // _WIN32
