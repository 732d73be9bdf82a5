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

Result<StagingFolder> StagingFolder::open_in(std::intptr_t state_folder,
                                             const std::filesystem::path& folder) {
  HANDLE state = as_handle(state_folder);
  const std::wstring name = entry_name(folder);
  constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD error = 0;
  // Whatever is at the name and is not a folder itself, a link or junction
  // included, goes first, opened as itself and never entered.
  HANDLE existing = open_in_folder(state, name, DELETE | FILE_READ_ATTRIBUTES, share_all, nt_file_open,
                                   nt_open_for_backup_intent, error);
  if (existing != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool in_the_way = GetFileInformationByHandle(existing, &info) && !is_folder_itself(existing, info);
    const bool removed = in_the_way && mark_for_deletion(existing);
    const DWORD why = GetLastError();
    CloseHandle(existing);
    if (in_the_way && !removed) return fail(system_error(why));
  }
  // Listing and removing it stays open to others (and to remove_self()).
  HANDLE handle =
      open_in_folder(state, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share_all,
                     nt_file_open_if, nt_directory_file | nt_open_for_backup_intent, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  HANDLE own_state = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), state, GetCurrentProcess(), &own_state, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    error = GetLastError();
    CloseHandle(handle);
    return fail(system_error(error));
  }
  StagingFolder staging(folder, from_handle(handle), from_handle(own_state));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return fail(system_error(GetLastError()));
  if (!is_folder_itself(handle, info)) return fail(system_error(ERROR_CANT_ACCESS_FILE));
  staging.identity_[0] = info.dwVolumeSerialNumber;
  staging.identity_[1] = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  staging.empty();
  return staging;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_(std::move(other.folder_)),
      handle_(std::exchange(other.handle_, invalid_handle)),
      state_handle_(std::exchange(other.state_handle_, invalid_handle)),
      next_(other.next_),
      staged_since_flush_(other.staged_since_flush_) {
  std::copy(std::begin(other.identity_), std::end(other.identity_), identity_);
}

StagingFolder::~StagingFolder() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
  if (as_handle(state_handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(state_handle_));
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
  return from_handle(handle);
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
  return FileReader(from_handle(handle));
}

void StagingFolder::discard(const std::filesystem::path& staged) const {
  DWORD error = 0;
  (void)remove_in_folder(as_handle(handle_), entry_name(staged), error);
}

Result<bool> StagingFolder::rename_out(const std::filesystem::path& staged,
                                       const std::filesystem::path& target, bool write_through) {
  DWORD error = 0;
  // Write access only for the flush: a file still open for reading (the
  // pack, kept open as the archive) can be renamed without it. A virus
  // scanner that opened the file just written, sharing neither its writing
  // nor its deletion, is waited out.
  HANDLE handle = INVALID_HANDLE_VALUE;
  error = retry_while_held([&] {
    DWORD refused = 0;
    handle =
        open_in_folder(as_handle(handle_), entry_name(staged), DELETE | (write_through ? GENERIC_WRITE : 0),
                       FILE_SHARE_READ, nt_file_open, nt_non_directory_file, refused);
    SetLastError(refused);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  // The file is renamed through its own handle; its name in staging is not
  // looked up again.
  // A target in the state folder is named relative to its handle.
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
  information->root_directory = beside ? as_handle(state_handle_) : nullptr;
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

namespace {

bool same_folder(HANDLE entry, const std::uint64_t (&identity)[3]) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(entry, &info) && is_folder_itself(entry, info) &&
         info.dwVolumeSerialNumber == identity[0] &&
         ((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == identity[1];
}

}  // namespace

bool StagingFolder::names_this_folder() const {
  DWORD error = 0;
  HANDLE entry = open_in_folder(as_handle(state_handle_), entry_name(folder_), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open,
                                nt_open_for_backup_intent, error);
  if (entry == INVALID_HANDLE_VALUE) return false;
  const bool same = same_folder(entry, identity_);
  CloseHandle(entry);
  return same;
}

// The entry in the state folder, opened as itself and checked to be this
// folder; it goes once this folder's own handle is closed too.
void StagingFolder::remove_self() const {
  DWORD error = 0;
  HANDLE entry = open_in_folder(as_handle(state_handle_), entry_name(folder_), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nt_file_open,
                                nt_open_for_backup_intent, error);
  if (entry == INVALID_HANDLE_VALUE) return;
  if (same_folder(entry, identity_)) (void)mark_for_deletion(entry);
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
