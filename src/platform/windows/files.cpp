#ifdef _WIN32
#include "platform/files.h"

#include <windows.h>

#include "platform/windows/text_conversion.h"

namespace varnel {
namespace {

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
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  return FileWriter(reinterpret_cast<std::intptr_t>(handle));
}

FileWriter::FileWriter(FileWriter&& other) noexcept : handle_(other.handle_) {
  other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

FileWriter::~FileWriter() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

Status FileWriter::write(std::string_view bytes) { return write_all(as_handle(handle_), bytes); }

Status FileWriter::close() {
  HANDLE handle = as_handle(handle_);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) return fail(system_error(GetLastError()));
  return {};
}

}  // namespace varnel
#endif  // _WIN32
