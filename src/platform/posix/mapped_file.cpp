/*
 * Maps a whole file read-only on POSIX systems: the size comes from the open descriptor, and the
 * object that receives the mapping unmaps it when destroyed.
 */
#ifndef _WIN32
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnel::platform {

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
  // mmap rejects a length of zero, so this case gets its own message.
  if (info.st_size <= 0) {
    ::close(fd);
    return fail("the file is empty");
  }
  auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Kept before close, which may overwrite the errno mmap set.
  int error = errno;
  // The mapping keeps the file open by itself.
  ::close(fd);
  if (data == MAP_FAILED) return fail(Error::from_errno(error));
  return MappedFile(static_cast<const unsigned char*>(data), size);
}

// The source is left null, so its destructor does not unmap bytes the new object now owns.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace varnel::platform
#endif  // _WIN32
