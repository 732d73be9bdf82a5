#ifdef _WIN32
#include "platform/files.h"

#include <windows.h>
#include <winternl.h>

#include <string>
#include <utility>

#include "platform/files_internal.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using platform::windows::retry_rename_while_busy;
using platform::windows::retry_while_busy;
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
  return FileWriter(reinterpret_cast<std::intptr_t>(handle));
}

FileWriter::FileWriter(FileWriter&& other) noexcept : handle_(other.handle_) {
  other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

FileWriter::~FileWriter() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  Status written = write_all(as_handle(handle_), bytes);
  reach_fault_point("file piece written");
  return written;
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

Result<StagingFolder> StagingFolder::prepare(const std::filesystem::path& folder) {
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (auto removed = delete_path(folder); !removed) return fail(removed.error());
  }
  if (auto created = create_folders(folder); !created) return fail(created.error());
  StagingFolder staging(folder);
  staging.empty();
  return staging;
}

namespace {

// Removes everything below `folder`; links and junctions are removed
// themselves, never entered.
void empty_folder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::filesystem::path item = folder / found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      empty_folder(item);
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(item.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    (void)delete_path(item);
  } while (FindNextFileW(search, &found));
  FindClose(search);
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

// Writes the file's data from the system's cache to the device without a
// flush of the device's own cache or of the file system's metadata: the
// set's one full flush does that for all of its files at once. Where the
// system lacks the call, the file gets a full flush of its own.
BOOL write_out(HANDLE file) {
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

void StagingFolder::empty() const { empty_folder(folder_); }

Result<std::filesystem::path> StagingFolder::create_file() {
  std::filesystem::path file;
  DWORD error = 0;
  HANDLE handle = create_at_free_name([this] { return next_name(); }, file, error);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(error));
  CloseHandle(handle);
  return file;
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
  if (opened_ && !committed_ && !(place_ == Place::fixed_name && commit_tried_))
    (void)delete_path(temporary_);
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
    case Place::staged:
      handle = create_at_free_name([this] { return staging_->next_name(); }, temporary_, error);
      break;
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
  if (Status closed = flush_and_close(handle_, write_out); !closed) return closed;
  reach_fault_point("replacement written out");
  return {};
}

namespace files_internal {

Result<Renamed> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool write_through) {
  return move_replacing(from, to, write_through ? MOVEFILE_WRITE_THROUGH : 0);
}

Status flush_staged_files(const std::filesystem::path& staging_folder) {
  // As git's batch mode does: each staged file's data was written out
  // without a flush of the device's cache; one full flush, of a file of
  // their own volume made for it, commits the file system's log and
  // flushes the device's cache once for all of them.
  std::filesystem::path marker = staging_folder / unique_temporary_name();
  HANDLE handle = create_exclusive(marker);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = flushed ? 0 : GetLastError();
  CloseHandle(handle);
  (void)delete_path(marker);
  if (error != 0) return fail(system_error(error));
  return {};
}

}  // namespace files_internal

}  // namespace varnel
#endif  // _WIN32
