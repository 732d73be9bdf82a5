/*
 * Maps an existing, non-empty file read-only into memory and hands the view to an object that
 * unmaps it when destroyed. Opening runs from file handle to size, mapping object and view,
 * closing both handles on the way, so a success leaves just the view to release.
 */
#ifdef _WIN32
#include "platform/mapped_file.h"

#include <windows.h>

#include <utility>

#include "platform/windows/text_conversion.h"

namespace varnel::platform {

using windows::system_error;

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
  // Without FILE_SHARE_WRITE, opening fails while another handle has the file open for writing.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return fail(system_error(error));
  }
  if (size.QuadPart <= 0) {
    CloseHandle(handle);
    return fail("the file is empty");
  }
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Read before CloseHandle, which may overwrite the thread's error code.
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (mapping == nullptr) return fail(system_error(error));
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  error = GetLastError();
  // The view keeps the mapping, and with it the file, open by itself.
  CloseHandle(mapping);
  if (data == nullptr) return fail(system_error(error));
  return MappedFile(static_cast<const unsigned char*>(data), static_cast<std::size_t>(size.QuadPart));
}

// The source is left null, so its destructor skips the unmapping.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}

}  // namespace varnel::platform
#endif  // _WIN32
