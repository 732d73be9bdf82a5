#ifdef _WIN32
#include "platform/file_lock.h"

#include <windows.h>

#include <utility>

#include "platform/plain_files.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/text_conversion.h"

namespace varnel {

using platform::windows::as_handle;
using platform::windows::system_error;

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_acquire(const std::filesystem::path& file) {
  // No sharing of deletion: while the lock is held, nobody can take the
  // file away and let a second run lock a new one.
  auto open = [&] {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = open();
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  BY_HANDLE_FILE_INFORMATION found{};
  if (GetFileInformationByHandle(handle, &found) && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(handle);
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    handle = open();
    if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  }
  ExclusiveFileLock lock(reinterpret_cast<std::intptr_t>(handle));
  OVERLAPPED whole_file{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole_file)) {
    DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return std::optional<ExclusiveFileLock>();
    return fail(system_error(error));
  }
  return std::optional<ExclusiveFileLock>(std::move(lock));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))) {}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

}  // namespace varnel
#endif  // _WIN32
