#ifdef _WIN32
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files_internal.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/full_path.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using platform::windows::native_path;
using platform::windows::retry_rename_while_busy;
using platform::windows::retry_while_busy;
using platform::windows::retry_while_held;
using platform::windows::system_error;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool is_reparse_point(const std::filesystem::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) return fail(system_error(GetLastError()));
    if (written == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

// Writes the file's data from the system's cache to the device without a
// flush of the device's own cache or of the file system's metadata: the
// set's one full flush does that for all of its files at once. Where the
// system lacks the call, the file gets a full flush of its own.
BOOL write_out_data(HANDLE file) {
  using FlushBuffersFileEx = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, IO_STATUS_BLOCK*);
  constexpr ULONG flush_file_data_only = 0x00000001;
  static const auto flush_ex = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "NtFlushBuffersFileEx") : nullptr;
    return reinterpret_cast<FlushBuffersFileEx>(reinterpret_cast<void*>(found));
  }();
  if (flush_ex == nullptr) return FlushFileBuffers(file);
  IO_STATUS_BLOCK status{};
  if (flush_ex(file, flush_file_data_only, nullptr, 0, &status) >= 0) return TRUE;
  return FlushFileBuffers(file);
}

Status write_with(const std::filesystem::path& file, std::string_view bytes, DWORD access,
                  DWORD disposition) {
  HANDLE handle = CreateFileW(file.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  reach_fault_point("file opened");
  Status written = write_all(handle, bytes);
  CloseHandle(handle);
  return written;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& file) {
  auto reader = FileReader::open(file);
  if (!reader) return fail(reader.error());
  std::string bytes;
  unsigned char buffer[65536];
  while (true) {
    auto count = reader->read(buffer);
    if (!count) return fail(count.error());
    if (*count == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), *count);
  }
}

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with(file, bytes, GENERIC_WRITE, CREATE_ALWAYS);
}

Status append_file(const std::filesystem::path& file, std::string_view bytes) {
  // The link itself is opened, never what it leads to.
  auto open_for_appending = [&](DWORD disposition) {
    return CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = open_for_appending(OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  BY_HANDLE_FILE_INFORMATION found{};
  if (!GetFileInformationByHandle(handle, &found)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return fail(system_error(error));
  }
  // A symbolic link, or a file with another name too (a hard link), is
  // another file's as well: the link goes and a file of its own takes its
  // name; should anything take the name in between, nothing is written.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || found.nNumberOfLinks > 1) {
    CloseHandle(handle);
    if (auto removed = remove_file(file); !removed) return removed;
    handle = open_for_appending(CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  }
  reach_fault_point("file opened");
  Status written = write_all(handle, bytes);
  CloseHandle(handle);
  return written;
}

Result<FileReader> FileReader::open(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  return FileReader(reinterpret_cast<std::intptr_t>(handle));
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) {
  other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

FileReader::~FileReader() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

Result<std::size_t> FileReader::read(std::span<unsigned char> buffer) {
  DWORD count = 0;
  DWORD wanted = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
  if (!ReadFile(as_handle(handle_), buffer.data(), wanted, &count, nullptr))
    return fail(system_error(GetLastError()));
  return static_cast<std::size_t>(count);
}

std::FILE* FileReader::into_stream() && {
  HANDLE handle = as_handle(std::exchange(handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& file) {
  if (is_reparse_point(file)) return fail(system_error(ERROR_CANT_ACCESS_FILE));
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (DWORD error = retry_while_busy(file, [&] {
        handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return fail(system_error(error));
  }
  return FileWriter(reinterpret_cast<std::intptr_t>(handle), file);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      path_(std::move(other.path_)) {}

FileWriter::~FileWriter() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  Status written = write_all(as_handle(handle_), bytes);
  reach_fault_point("file piece written");
  return written;
}

Status FileWriter::write_out() {
  if (!write_out_data(as_handle(handle_))) return fail(system_error(GetLastError()));
  return {};
}

Status FileWriter::close() {
  HANDLE handle = as_handle(handle_);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) return fail(system_error(GetLastError()));
  return {};
}

namespace {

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

// Every rename and removal of the file layer goes through these two, so
// that a policy for files another program holds open has one place to live.
Status delete_path(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return fail(system_error(error));
  }
  // A link or junction to a folder is removed as a folder, never entered.
  bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (DWORD error = retry_while_busy(
          path, [&] { return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); })) {
    return fail(system_error(error));
  }
  return {};
}

Result<files_internal::Renamed> move_replacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to, DWORD flags) {
  DWORD error = retry_rename_while_busy(
      from, to, [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | flags); });
  if (error == 0) return files_internal::Renamed::done;
  if (error == ERROR_NOT_SAME_DEVICE) return files_internal::Renamed::other_volume;
  return fail(system_error(error));
}

}  // namespace

Status remove_file(const std::filesystem::path& file) { return delete_path(file); }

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
    if (auto removed = delete_path(file); !removed) return fail(removed.error());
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

namespace {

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

}  // namespace

namespace {

// What the staging folder does inside itself goes through the system's
// native call, which opens a name relative to an open folder: the folder's
// path is never looked up again, whatever is put at its name.
constexpr ULONG nt_file_open = 1;
constexpr ULONG nt_file_create = 2;
constexpr ULONG nt_non_directory_file = 0x00000040;
constexpr ULONG nt_synchronous_io_nonalert = 0x00000020;
constexpr ULONG nt_sequential_only = 0x00000004;
constexpr ULONG nt_delete_on_close = 0x00001000;
constexpr ULONG nt_open_for_backup_intent = 0x00004000;
constexpr ULONG nt_open_reparse_point = 0x00200000;
constexpr ULONG nt_file_rename_information = 10;

struct NativeCalls {
  using CreateFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*,
                                ULONG, ULONG, ULONG, ULONG, void*, ULONG);
  using SetInformationFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
  using StatusToErrorFn = ULONG(NTAPI*)(LONG);
  CreateFn create_file;
  SetInformationFn set_information_file;
  StatusToErrorFn status_to_error;
};

const NativeCalls& native() {
  static const NativeCalls calls = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(ntdll, name)); };
    return NativeCalls{reinterpret_cast<NativeCalls::CreateFn>(find("NtCreateFile")),
                       reinterpret_cast<NativeCalls::SetInformationFn>(find("NtSetInformationFile")),
                       reinterpret_cast<NativeCalls::StatusToErrorFn>(find("RtlNtStatusToDosError"))};
  }();
  return calls;
}

// Opens or creates `name` in the open `folder`, never following a link or
// junction there; INVALID_HANDLE_VALUE and `error` on failure.
HANDLE open_in_folder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, DWORD& error) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = folder;
  attributes.ObjectName = &text;
  attributes.Attributes = 0x00000040;  // OBJ_CASE_INSENSITIVE, as the Win32 calls open names
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  LONG status = native().create_file(
      &handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | nt_open_reparse_point | nt_synchronous_io_nonalert, nullptr, 0);
  if (status < 0) {
    error = native().status_to_error(status);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

std::wstring entry_name(const std::filesystem::path& staged) { return staged.filename().wstring(); }

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

bool is_folder_itself(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Flushes a replacement's temporary file with `flush` and closes it; a
// failed flush is the failure reported, even when closing fails as well.
template <class Flush>
Status flush_and_close(std::intptr_t& handle, Flush flush) {
  HANDLE file = as_handle(std::exchange(handle, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
  BOOL flushed = flush(file);
  DWORD error = flushed ? 0 : GetLastError();
  if (!CloseHandle(file) && flushed) error = GetLastError();
  if (error != 0) return fail(system_error(error));
  return {};
}

}  // namespace

Result<StagingFolder> StagingFolder::prepare(const std::filesystem::path& folder) {
  if (auto created = create_folders(folder.parent_path()); !created) return fail(created.error());
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (auto removed = delete_path(folder); !removed) return fail(removed.error());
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

FileReplacement::FileReplacement(const std::filesystem::path& target, Place place, StagingFolder* staging)
    : target_(final_link_target(target)),
      place_(place),
      staging_(staging),
      handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      place_(other.place_),
      staging_(other.staging_),
      handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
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
    (void)delete_path(temporary_);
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
      if (auto removed = delete_path(temporary_); !removed) return removed;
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
  handle_ = reinterpret_cast<std::intptr_t>(handle);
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
