#ifdef _WIN32
#include "platform/files.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/windows/busy_file_retry.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using platform::windows::retry_while_busy;
using platform::windows::system_error;

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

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
  return write_with(file, bytes, FILE_APPEND_DATA, OPEN_ALWAYS);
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

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target)
    : target_(final_link_target(target)),
      temporary_(target_),
      handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  temporary_ += L".tmp";
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      opened_(std::exchange(other.opened_, false)),
      commit_tried_(other.commit_tried_) {}

FileReplacement::~FileReplacement() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
  if (opened_ && !commit_tried_)
    retry_while_busy(temporary_, [&] { return DeleteFileW(temporary_.c_str()); });
}

// Permissions on Windows are inherited from the folder; the old file's own
// access list is not carried over.
Status FileReplacement::open() {
  HANDLE handle = CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  opened_ = true;
  reach_fault_point("replacement opened");
  return {};
}

Status FileReplacement::write(std::string_view bytes) {
  Status written = write_all(as_handle(handle_), bytes);
  reach_fault_point("replacement written");
  return written;
}

Status FileReplacement::close() {
  HANDLE handle = as_handle(std::exchange(handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = flushed ? 0 : GetLastError();
  if (!CloseHandle(handle) && flushed) error = GetLastError();
  if (error != 0) return fail(system_error(error));
  reach_fault_point("replacement flushed");
  return {};
}

Status FileReplacement::commit() {
  commit_tried_ = true;
  if (DWORD error = retry_while_busy(target_, [&] {
        return MoveFileExW(temporary_.c_str(), target_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      })) {
    return fail(system_error(error));
  }
  reach_fault_point("replacement renamed");
  return {};
}

}  // namespace varnel
#endif  // _WIN32
