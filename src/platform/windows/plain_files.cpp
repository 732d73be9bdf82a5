#ifdef _WIN32
#include "platform/plain_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/native_files.h"
#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

using platform::windows::as_handle;
using platform::windows::from_handle;
using platform::windows::invalid_handle;
using platform::windows::is_link;
using platform::windows::retry_while_busy;
using platform::windows::system_error;
using platform::windows::write_all;
using platform::windows::write_out_data;

// Whether a link or junction is at `file`, looked at as itself; a cloud
// or deduplicated file there is the file itself.
bool is_link_at(const std::filesystem::path& file) {
  HANDLE handle =
      CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // What cannot be opened to be looked at counts as a link when it is a
    // reparse point of any kind.
    DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  const bool link = is_link(handle);
  CloseHandle(handle);
  return link;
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

// Every removal of the file layer goes through here (and every rename
// through rename_replacing), so that a policy for files another program
// holds open has one place to live.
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

Result<FileReader> FileReader::open(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  FileReader reader(from_handle(handle));
  // A pipe or a device at the name is never read, and never waited for.
  if (GetFileType(handle) != FILE_TYPE_DISK) return fail("not a file");
  return reader;
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) {
  other.handle_ = invalid_handle;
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
  HANDLE handle = as_handle(std::exchange(handle_, invalid_handle));
  int descriptor = _open_osfhandle(from_handle(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& file) {
  if (is_link_at(file)) return fail(system_error(ERROR_CANT_ACCESS_FILE));
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (DWORD error = retry_while_busy(file, [&] {
        handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return fail(system_error(error));
  }
  return FileWriter(from_handle(handle), file);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle)), path_(std::move(other.path_)) {}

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
  handle_ = invalid_handle;
  if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) return fail(system_error(GetLastError()));
  return {};
}

Status remove_file(const std::filesystem::path& file) { return delete_path(file); }

}  // namespace varnel
#endif  // _WIN32
