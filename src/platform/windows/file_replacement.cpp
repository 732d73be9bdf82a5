#ifdef _WIN32
#include "platform/file_replacement.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/files_internal.h"
#include "platform/plain_files.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using platform::windows::as_handle;
using platform::windows::from_handle;
using platform::windows::invalid_handle;
using platform::windows::retry_rename_while_busy;
using platform::windows::system_error;
using platform::windows::write_all;
using platform::windows::write_out_data;

// The file that a symbolic link (or another name-surrogate reparse point) at
// `file` leads to, as the system resolves it when the link is opened; `file`
// itself when it is no link, or when the link leads nowhere (it is then
// replaced by the new file).
std::filesystem::path final_link_target(const std::filesystem::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return file;
  HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return file;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (length == 0 || length >= final_path.size()) return file;
  final_path.resize(length);
  // "\\?\C:\..." and "\\?\UNC\server\..." back to their usual forms, for
  // messages that name the file.
  if (final_path.starts_with(L"\\\\?\\UNC\\")) {
    final_path.replace(0, 8, L"\\\\");
  } else if (final_path.starts_with(L"\\\\?\\") && final_path.size() > 6 && final_path[5] == L':') {
    final_path.erase(0, 4);
  }
  return std::filesystem::path(final_path);
}

// Every rename by path goes through here, with the wait for a file that
// another program holds.
Result<files_internal::Renamed> move_replacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to, DWORD flags) {
  DWORD error = retry_rename_while_busy(
      from, to, [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | flags); });
  if (error == 0) return files_internal::Renamed::done;
  if (error == ERROR_NOT_SAME_DEVICE) return files_internal::Renamed::other_volume;
  return fail(system_error(error));
}

// Creates `file` only where nothing at all is at its name, and never opens
// what a link there points to.
HANDLE create_exclusive(const std::filesystem::path& file) {
  return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// A name taken by anything: passed over for the next one.
bool name_taken(DWORD error, const std::filesystem::path& file) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return true;
  // A folder at the name answers "access denied".
  return error == ERROR_ACCESS_DENIED && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates a file at the first of the names `next_name` gives that nothing
// at all is at; a taken name is passed over, never opened. On failure
// `error` holds the system's error; `chosen` holds the last name tried.
template <typename NextName>
HANDLE create_at_free_name(NextName next_name, std::filesystem::path& chosen, DWORD& error) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    chosen = next_name();
    handle = create_exclusive(chosen);
    error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE || !name_taken(error, chosen)) break;
  }
  return handle;
}

// Flushes a replacement's temporary file with `flush` and closes it; a
// failed flush is the failure reported, even when closing fails as well.
template <class Flush>
Status flush_and_close(std::intptr_t& handle, Flush flush) {
  HANDLE file = as_handle(std::exchange(handle, invalid_handle));
  BOOL flushed = flush(file);
  DWORD error = flushed ? 0 : GetLastError();
  if (!CloseHandle(file) && flushed) error = GetLastError();
  if (error != 0) return fail(system_error(error));
  return {};
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target, Place place, StagingFolder* staging)
    : target_(place == Place::fixed_name ? final_link_target(target) : target),
      place_(place),
      staging_(staging),
      handle_(invalid_handle) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      place_(other.place_),
      staging_(other.staging_),
      handle_(std::exchange(other.handle_, invalid_handle)),
      opened_(std::exchange(other.opened_, false)),
      flushed_(other.flushed_),
      commit_tried_(other.commit_tried_),
      committed_(other.committed_) {}

FileReplacement::~FileReplacement() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
  if (!opened_ || committed_ || (place_ == Place::fixed_name && commit_tried_)) return;
  if (place_ == Place::staged) {
    staging_->discard(temporary_);
  } else {
    (void)remove_file(temporary_);
  }
}

Status FileReplacement::create_temporary() {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  switch (place_) {
    case Place::fixed_name: {
      DWORD attributes = GetFileAttributesW(temporary_.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail("a folder has the name of the temporary file");
      }
      if (auto removed = remove_file(temporary_); !removed) return removed;
      handle = create_exclusive(temporary_);
      error = GetLastError();
      break;
    }
    case Place::staged: {
      auto created = staging_->create_entry(temporary_);
      if (!created) return fail(created.error());
      handle = as_handle(*created);
      break;
    }
    case Place::unique_beside:
      handle = create_at_free_name(
          [this] { return target_.parent_path() / files_internal::unique_temporary_name(); }, temporary_,
          error);
      break;
  }
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  handle_ = from_handle(handle);
  opened_ = true;
  return {};
}

// Permissions on Windows are inherited from the folder; the old file's own
// access list is not carried over.
Status FileReplacement::open() {
  if (auto created = create_temporary(); !created) return created;
  reach_fault_point("replacement opened");
  return {};
}

Status FileReplacement::write(std::string_view bytes) {
  Status written = write_all(as_handle(handle_), bytes);
  reach_fault_point("replacement written");
  return written;
}

Status FileReplacement::close() {
  if (Status closed = flush_and_close(handle_, FlushFileBuffers); !closed) return closed;
  flushed_ = true;
  report_flush(temporary_);
  reach_fault_point("replacement flushed");
  return {};
}

Status FileReplacement::close_for_set() {
  if (Status closed = flush_and_close(handle_, write_out_data); !closed) return closed;
  reach_fault_point("replacement written out");
  return {};
}

namespace files_internal {

Result<Renamed> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool write_through) {
  return move_replacing(from, to, write_through ? MOVEFILE_WRITE_THROUGH : 0);
}

}  // namespace files_internal

}  // namespace varnel
#endif  // _WIN32
