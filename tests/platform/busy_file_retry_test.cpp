// The wait for files that another program holds open: only where another
// program can be what holds the file, and within the run's limit. Windows
// only (the test file compiles to nothing elsewhere).

#ifdef _WIN32
#include "platform/windows/busy_file_retry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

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

// The source of a rename is the installer's own file: when it is what
// refuses the rename, no other program's moment is waited out. A held
// target is waited for.
TEST(BusyFileRetry, ARenameIsWaitedForOnlyWhenItsTargetIsHeld) {
  TempDir dir;
  const fs::path source = dir / "staged.tmp";
  const fs::path target = dir / "options.txt";
  write_text(source, "new");
  write_text(target, "old");
  auto rename = [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; };

  {
    auto holder = testing::hold_files({source}, 1min);
    ASSERT_TRUE(holder);
    CountedAttempt held_source{rename};
    EXPECT_NE(retry_rename_while_busy(source, target, held_source()), 0u);
    EXPECT_EQ(held_source.attempts, 1);
  }

  auto holder = testing::hold_files({target}, 300ms);
  ASSERT_TRUE(holder);
  CountedAttempt held_target{rename};
  EXPECT_EQ(retry_rename_while_busy(source, target, held_target()), 0u);
  EXPECT_GT(held_target.attempts, 1);
  EXPECT_EQ(read_text(target), "new");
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
