#ifdef _WIN32
#include "platform/windows/busy_file_retry.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/busy_file_wait_limit.h"

namespace varnel::platform::windows {
namespace {

using namespace std::chrono_literals;

constexpr auto first_wait = 10ms;
constexpr auto longest_wait = 250ms;
constexpr auto patience = 2s;

// What is left of the running BusyFileWaitLimit, in milliseconds; negative
// while none is in force.
std::atomic<long long> allowance_ms{-1};

bool is_held(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool is_busy(DWORD error, const std::filesystem::path& file) {
  if (is_held(error)) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // Windows also denies access where waiting cannot help: a folder in the
  // way, a read-only file, a hidden or system file that CREATE_ALWAYS meets,
  // a folder the user may not write to.
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                         FILE_ATTRIBUTE_SYSTEM));
}

// Whether the source of a rename refuses it for good: it cannot even be
// opened for its own renaming, and not because another program holds it.
bool source_refuses(const std::filesystem::path& source) {
  HANDLE handle =
      CreateFileW(source.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return false;
}

// The next wait, cut to what the run's limit has left; zero when nothing is
// left.
std::chrono::milliseconds take_wait(std::chrono::milliseconds wanted) {
  long long left = allowance_ms.load();
  while (left >= 0) {
    long long taken = std::min<long long>(left, wanted.count());
    if (allowance_ms.compare_exchange_weak(left, left - taken)) return std::chrono::milliseconds(taken);
  }
  return wanted;
}

// Calls `attempt` again while `worth_waiting` says its error may pass.
unsigned long retry(const std::function<bool()>& attempt, const std::function<bool(DWORD)>& worth_waiting) {
  auto started = std::chrono::steady_clock::now();
  std::chrono::milliseconds wait = first_wait;
  while (true) {
    if (attempt()) return 0;
    DWORD error = GetLastError();
    if (!worth_waiting(error) || std::chrono::steady_clock::now() - started >= patience) return error;
    std::chrono::milliseconds granted = take_wait(wait);
    if (granted == 0ms) return error;
    Sleep(static_cast<DWORD>(granted.count()));
    wait = std::min<std::chrono::milliseconds>(wait * 2, longest_wait);
  }
}

}  // namespace

unsigned long retry_while_busy(const std::filesystem::path& file, const std::function<bool()>& attempt) {
  return retry(attempt, [&](DWORD error) { return is_busy(error, file); });
}

unsigned long retry_rename_while_busy(const std::filesystem::path& source, const std::filesystem::path& file,
                                      const std::function<bool()>& attempt) {
  return retry(attempt, [&](DWORD error) { return is_busy(error, file) && !source_refuses(source); });
}

unsigned long retry_while_held(const std::function<bool()>& attempt) { return retry(attempt, is_held); }

}  // namespace varnel::platform::windows

namespace varnel {

BusyFileWaitLimit::BusyFileWaitLimit(std::chrono::milliseconds total) {
  platform::windows::allowance_ms = std::max<long long>(total.count(), 0);
}

BusyFileWaitLimit::~BusyFileWaitLimit() { platform::windows::allowance_ms = -1; }

}  // namespace varnel
#endif  // _WIN32
