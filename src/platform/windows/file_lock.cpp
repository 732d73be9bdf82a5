#ifdef _WIN32
#include "platform/file_lock.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/windows/file_handles.h"
#include "platform/windows/native_files.h"
#include "platform/windows/text_conversion.h"

namespace varnel {

using namespace platform::windows;

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_acquire_in(std::intptr_t folder,
                                                                           std::string_view name) {
  const std::wstring entry = to_wide(name);
  // No sharing of deletion: while the lock is held, nobody can take the
  // file away and let a second run lock a new one. A folder at the name
  // fails the open.
  auto open = [&](ULONG disposition, DWORD& error) {
    return open_in_folder(as_handle(folder), entry, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          disposition, nt_non_directory_file, error);
  };
  DWORD error = 0;
  HANDLE handle = open(nt_file_open_if, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  if (is_link(handle)) {
    // A link, opened as itself: replaced by a file of its own.
    CloseHandle(handle);
    if (!remove_in_folder(as_handle(folder), entry, error)) return fail(system_error(error));
    handle = open(nt_file_create, error);
    if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  }
  ExclusiveFileLock lock(from_handle(handle));
  if (GetFileType(handle) != FILE_TYPE_DISK) return fail("not a file");
  OVERLAPPED whole_file{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole_file)) {
    error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return std::optional<ExclusiveFileLock>();
    return fail(system_error(error));
  }
  return std::optional<ExclusiveFileLock>(std::move(lock));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle)) {}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

}  // namespace varnel
#endif  // _WIN32
