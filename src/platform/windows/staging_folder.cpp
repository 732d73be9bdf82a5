#ifdef _WIN32
#include "platform/staging_folder.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files_internal.h"
#include "platform/plain_files.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/native_files.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using namespace platform::windows;

std::wstring entry_name(const std::filesystem::path& staged) { return staged.filename().wstring(); }

}  // namespace

Result<StagingFolder> StagingFolder::prepare(const std::filesystem::path& folder) {
  if (auto created = create_folders(folder.parent_path()); !created) return fail(created.error());
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (auto removed = remove_file(folder); !removed) return fail(removed.error());
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(system_error(GetLastError()));
  }
  // The state folder without shared deletion: while the run holds it,
  // Windows renames neither it nor (NTFS) any folder above it. The staging
  // folder is opened through its parent's handle, as everything placed
  // there later is.
  HANDLE parent =
      CreateFileW(folder.parent_path().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(parent, &info) || !is_folder_itself(info)) {
    DWORD error = info.dwFileAttributes ? ERROR_CANT_ACCESS_FILE : GetLastError();
    CloseHandle(parent);
    return fail(system_error(error));
  }
  DWORD error = 0;
  // Listing and removing it stays open to others (and to remove_self()).
  HANDLE handle = open_in_folder(
      parent, folder.filename().wstring(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open, nt_open_for_backup_intent, error);
  if (handle == INVALID_HANDLE_VALUE) {
    CloseHandle(parent);
    return fail(system_error(error));
  }
  StagingFolder staging(folder, reinterpret_cast<std::intptr_t>(handle));
  staging.parent_handle_ = reinterpret_cast<std::intptr_t>(parent);
  if (!GetFileInformationByHandle(handle, &info)) return fail(system_error(GetLastError()));
  if (!is_folder_itself(info)) return fail(system_error(ERROR_CANT_ACCESS_FILE));
  staging.identity_[0] = info.dwVolumeSerialNumber;
  staging.identity_[1] = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  staging.empty();
  return staging;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_(std::move(other.folder_)),
      handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      parent_handle_(
          std::exchange(other.parent_handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      next_(other.next_),
      staged_since_flush_(other.staged_since_flush_) {
  std::copy(std::begin(other.identity_), std::end(other.identity_), identity_);
}

StagingFolder::~StagingFolder() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
  if (as_handle(parent_handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(parent_handle_));
}

Result<std::intptr_t> StagingFolder::create_entry(std::filesystem::path& chosen) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    chosen = next_name();
    // Shared deletion, so that discard() can remove it whoever still holds
    // it; it goes once the last handle is closed.
    handle = open_in_folder(as_handle(handle_), entry_name(chosen), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nt_file_create,
                            nt_non_directory_file | nt_sequential_only, error);
    // A name taken by anything, a folder or a link included, is passed over.
    if (handle != INVALID_HANDLE_VALUE || (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS))
      break;
  }
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  return reinterpret_cast<std::intptr_t>(handle);
}

Result<FileWriter> StagingFolder::create_file() {
  std::filesystem::path file;
  auto handle = create_entry(file);
  if (!handle) return fail(handle.error());
  return FileWriter(*handle, std::move(file));
}

Result<FileReader> StagingFolder::open_file(const std::filesystem::path& staged) const {
  DWORD error = 0;
  HANDLE handle = open_in_folder(as_handle(handle_), entry_name(staged), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nt_file_open,
                                 nt_non_directory_file | nt_sequential_only, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  return FileReader(reinterpret_cast<std::intptr_t>(handle));
}

Result<FileReader> StagingFolder::open_beside(const std::filesystem::path& name) const {
  DWORD error = 0;
  HANDLE handle =
      open_in_folder(as_handle(parent_handle_), name.wstring(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_DELETE, nt_file_open, nt_non_directory_file, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  return FileReader(reinterpret_cast<std::intptr_t>(handle));
}

void StagingFolder::discard(const std::filesystem::path& staged) const {
  DWORD error = 0;
  HANDLE handle = open_in_folder(as_handle(handle_), entry_name(staged), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open,
                                 nt_non_directory_file, error);
  if (handle == INVALID_HANDLE_VALUE) return;
  (void)mark_for_deletion(handle);
  CloseHandle(handle);
}

Result<bool> StagingFolder::rename_out(const std::filesystem::path& staged,
                                       const std::filesystem::path& target, bool write_through) {
  DWORD error = 0;
  // Write access only for the flush: a file still open for reading (the
  // pack, kept open as the archive) can be renamed without it.
  HANDLE handle =
      open_in_folder(as_handle(handle_), entry_name(staged), DELETE | (write_through ? GENERIC_WRITE : 0),
                     FILE_SHARE_READ, nt_file_open, nt_non_directory_file, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  // The file is renamed through its own handle; its name in staging is not
  // looked up again.
  // A target beside this folder is named relative to the parent's handle.
  const bool beside = target.parent_path() == folder_.parent_path();
  const std::wstring to = beside ? target.filename().wstring() : native_path(target);
  std::vector<unsigned char> buffer(sizeof(ULONG) * 4 + sizeof(HANDLE) + (to.size() + 1) * sizeof(wchar_t));
  struct RenameInformation {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG file_name_length;
    wchar_t file_name[1];
  };
  auto* information = reinterpret_cast<RenameInformation*>(buffer.data());
  information->replace_if_exists = TRUE;
  information->root_directory = beside ? as_handle(parent_handle_) : nullptr;
  information->file_name_length = static_cast<ULONG>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), information->file_name);
  error = retry_while_busy(target, [&] {
    IO_STATUS_BLOCK status_block{};
    LONG status = native().set_information_file(
        handle, &status_block, information, static_cast<ULONG>(buffer.size()), nt_file_rename_information);
    if (status >= 0) return true;
    SetLastError(native().status_to_error(status));
    return false;
  });
  // The rename is on the disk once the file system's log is.
  if (error == 0 && write_through && !FlushFileBuffers(handle)) error = GetLastError();
  CloseHandle(handle);
  if (error == ERROR_NOT_SAME_DEVICE) return false;
  if (error != 0) return fail(system_error(error));
  return true;
}

void StagingFolder::empty() const {
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS listing = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(as_handle(handle_), listing, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
    listing = FileFullDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        // Opened as the entry it is: a junction or link is removed itself,
        // a folder only when empty, and neither is ever entered.
        DWORD error = 0;
        HANDLE item = open_in_folder(as_handle(handle_), name, DELETE | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open,
                                     nt_open_for_backup_intent, error);
        if (item != INVALID_HANDLE_VALUE) {
          if (entry->FileAttributes & FILE_ATTRIBUTE_READONLY) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = (entry->FileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
            (void)SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof basic);
          }
          (void)mark_for_deletion(item);
          CloseHandle(item);
        }
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

bool StagingFolder::names_this_folder() const {
  HANDLE handle = CreateFileW(folder_.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool same = GetFileInformationByHandle(handle, &info) && is_folder_itself(info) &&
              info.dwVolumeSerialNumber == identity_[0] &&
              ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == identity_[1];
  CloseHandle(handle);
  return same;
}

// The entry in the parent, opened as itself and checked to be this folder;
// it goes once this folder's own handle is closed too.
void StagingFolder::remove_self() const {
  DWORD error = 0;
  HANDLE entry = open_in_folder(
      as_handle(parent_handle_), folder_.filename().wstring(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open, nt_open_for_backup_intent, error);
  if (entry == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(entry, &info) && is_folder_itself(info) &&
      info.dwVolumeSerialNumber == identity_[0] &&
      ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == identity_[1]) {
    (void)mark_for_deletion(entry);
  }
  CloseHandle(entry);
}

namespace files_internal {

Status flush_staged_files(std::intptr_t staging_folder) {
  // As git's batch mode does: each staged file's data was written out
  // without a flush of the device's cache; one full flush, of a file of
  // their own volume made for it, commits the file system's log and
  // flushes the device's cache once for all of them.
  DWORD error = 0;
  std::filesystem::path name = unique_temporary_name();
  HANDLE marker = open_in_folder(as_handle(staging_folder), name.wstring(), GENERIC_WRITE | DELETE, 0,
                                 nt_file_create, nt_non_directory_file | nt_delete_on_close, error);
  if (marker == INVALID_HANDLE_VALUE) return fail(system_error(error));
  BOOL flushed = FlushFileBuffers(marker);
  error = flushed ? 0 : GetLastError();
  CloseHandle(marker);
  if (error != 0) return fail(system_error(error));
  return {};
}

}  // namespace files_internal

}  // namespace varnel
#endif  // _WIN32
