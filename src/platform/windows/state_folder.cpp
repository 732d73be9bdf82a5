#ifdef _WIN32
#include "platform/state_folder.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/native_files.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using namespace platform::windows;

std::unexpected<StateFolder::OpenError> refuse(StateFolder::Failure failure, Error error) {
  return std::unexpected(StateFolder::OpenError{failure, std::move(error)});
}

// The entry `name` of the open folder `folder` removed as itself; nothing
// at the name is no failure.
Status remove_entry(HANDLE folder, const std::wstring& name) {
  DWORD error = 0;
  if (remove_in_folder(folder, name, error) || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return {};
  return fail(system_error(error));
}

}  // namespace

std::expected<StateFolder, StateFolder::OpenError> StateFolder::open(const std::filesystem::path& folder) {
  if (auto created = create_folders(folder.parent_path()); !created) {
    return refuse(Failure::other, std::move(created.error()));
  }
  // The folders above are reached as their names lead: players leave links
  // and junctions behind where they moved a folder.
  HANDLE parent = CreateFileW(folder.parent_path().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return refuse(Failure::other, system_error(GetLastError()));
  const std::wstring name = folder.filename().wstring();
  // Without shared deletion: while a run holds it, Windows renames neither
  // this folder nor (NTFS) any folder above it.
  constexpr ACCESS_MASK access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
  constexpr ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD error = 0;
  // Opened as whatever is there, a link as itself; made only where nothing
  // is.
  HANDLE handle = open_in_folder(parent, name, access, share, nt_file_open, nt_open_for_backup_intent, error);
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND) {
    handle = open_in_folder(parent, name, access, share, nt_file_create,
                            nt_directory_file | nt_open_for_backup_intent, error);
    if (handle == INVALID_HANDLE_VALUE && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      handle = open_in_folder(parent, name, access, share, nt_file_open, nt_open_for_backup_intent, error);
    }
  }
  CloseHandle(parent);
  if (handle == INVALID_HANDLE_VALUE) return refuse(Failure::other, system_error(error));
  StateFolder state(folder, from_handle(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return refuse(Failure::other, system_error(GetLastError()));
  if (is_link(handle)) return refuse(Failure::link, Error::message("a link to another place, not a folder"));
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return refuse(Failure::other, system_error(ERROR_DIRECTORY));
  }
  return state;
}

StateFolder::StateFolder(StateFolder&& other) noexcept
    : folder_(std::move(other.folder_)), handle_(std::exchange(other.handle_, invalid_handle)) {}

StateFolder::~StateFolder() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

Result<std::optional<ExclusiveFileLock>> StateFolder::lock(std::string_view name) const {
  return ExclusiveFileLock::try_acquire_in(handle_, name);
}

Result<FileReader> StateFolder::open_file(std::string_view name) const {
  DWORD error = 0;
  HANDLE handle =
      open_in_folder(as_handle(handle_), to_wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nt_file_open, nt_non_directory_file | nt_sequential_only, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  FileReader reader(from_handle(handle));
  if (is_link(handle)) return fail("a link, not a file");
  if (GetFileType(handle) != FILE_TYPE_DISK) return fail("not a file");
  return reader;
}

Status StateFolder::append(std::string_view name, std::string_view bytes) const {
  const std::wstring entry = to_wide(name);
  // Appending only: every write goes to the end. A link is opened as itself.
  auto open = [&](ULONG disposition, DWORD& error) {
    return open_in_folder(as_handle(handle_), entry, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                          disposition, nt_non_directory_file, error);
  };
  DWORD error = 0;
  HANDLE handle = open(nt_file_open_if, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  BY_HANDLE_FILE_INFORMATION found{};
  if (!GetFileInformationByHandle(handle, &found) || GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return fail("not a file");
  }
  // A symbolic link, or a file with another name too (a hard link), is
  // another file's as well: the link goes and a file of its own takes its
  // name; should anything take the name in between, nothing is written.
  if (is_link(handle) || found.nNumberOfLinks > 1) {
    CloseHandle(handle);
    if (auto removed = remove_entry(as_handle(handle_), entry); !removed) return removed;
    handle = open(nt_file_create, error);
    if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  }
  reach_fault_point("file opened");
  Status written = write_all(handle, bytes);
  CloseHandle(handle);
  return written;
}

Status StateFolder::remove(std::string_view name) const {
  return remove_entry(as_handle(handle_), to_wide(name));
}

Result<StagingFolder> StateFolder::prepare_staging(std::string_view name) const {
  return StagingFolder::open_in(handle_, folder_ / to_wide(name));
}

}  // namespace varnel
#endif  // _WIN32
