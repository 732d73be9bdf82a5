#ifndef _WIN32
#include "platform/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/posix/file_descriptor.h"

namespace varnel {
namespace {

using platform::posix::FileDescriptor;
using platform::posix::write_all;

Status write_with_flags(const std::filesystem::path& file, std::string_view bytes, int flags) {
  FileDescriptor fd(::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  reach_fault_point("file opened");
  return write_all(fd.get(), bytes);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  if (auto regular = platform::posix::require_regular_file(fd.get()); !regular) return fail(regular.error());
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_flags(file, bytes, O_TRUNC);
}

Result<FileReader> FileReader::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  FileReader reader(fd);
  if (auto regular = platform::posix::require_regular_file(fd); !regular) return fail(regular.error());
  return reader;
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> FileReader::read(std::span<unsigned char> buffer) {
  while (true) {
    ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
}

std::FILE* FileReader::into_stream() && {
  int fd = static_cast<int>(std::exchange(handle_, -1));
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileWriter(fd, file);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  Status written = write_all(static_cast<int>(handle_), bytes);
  reach_fault_point("file piece written");
  return written;
}

Status FileWriter::write_out() {
#ifdef __linux__
  // Starts the write to the device and returns: the data goes out while
  // the next download arrives, and the staging folder's syncfs waits for
  // what is left.
  if (::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    return fail(Error::from_errno(errno));
#else
  // Without syncfs the staging folder's flush covers nothing: each file
  // has its own.
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(Error::from_errno(errno));
#endif
  return {};
}

Status FileWriter::close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  // POSIX leaves the descriptor closed even when close() reports EINTR, so
  // it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  return {};
}

Status remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return fail(Error::from_errno(errno));
}

}  // namespace varnel
#endif  // _WIN32
