#ifndef _WIN32
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (written == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_with_flags(const std::filesystem::path& file, std::string_view bytes, int flags) {
  FileDescriptor fd(::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  reach_fault_point("file opened");
  return write_all(fd.get(), bytes);
}

// The file that a chain of symbolic links at `file` ends in; `file` itself
// when it is no link. A dangling link gives the path it points to, so that
// writing creates the file there, as writing through the link would.
std::filesystem::path final_link_target(const std::filesystem::path& file) {
  std::filesystem::path current = file;
  // The kernel's own limit for following links.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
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

Status append_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_flags(file, bytes, O_APPEND);
}

Result<FileReader> FileReader::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileReader(fd);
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

Result<FileWriter> FileWriter::create(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileWriter(fd);
}

FileWriter::FileWriter(FileWriter&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  Status written = write_all(static_cast<int>(handle_), bytes);
  reach_fault_point("file piece written");
  return written;
}

Status FileWriter::close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  // POSIX leaves the descriptor closed even when close() reports EINTR, so
  // it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  return {};
}

FileReplacement::FileReplacement(const std::filesystem::path& target)
    : target_(final_link_target(target)), temporary_(target_), handle_(-1) {
  temporary_ += ".tmp";
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      handle_(std::exchange(other.handle_, -1)),
      opened_(std::exchange(other.opened_, false)),
      commit_tried_(other.commit_tried_) {}

FileReplacement::~FileReplacement() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (opened_ && !commit_tried_) ::unlink(temporary_.c_str());
}

Status FileReplacement::open() {
  int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  handle_ = fd;
  opened_ = true;
  // A file someone made private stays private; a temporary file left by an
  // earlier run may carry other permissions, so they are set either way.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(Error::from_errno(errno));
  }
  reach_fault_point("replacement opened");
  return {};
}

Status FileReplacement::write(std::string_view bytes) {
  Status written = write_all(static_cast<int>(handle_), bytes);
  reach_fault_point("replacement written");
  return written;
}

Status FileReplacement::close() {
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  reach_fault_point("replacement flushed");
  return {};
}

Status FileReplacement::commit() {
  commit_tried_ = true;
  // rename(2) replaces the target in one step.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(Error::from_errno(errno));
  reach_fault_point("replacement renamed");
  return {};
}

}  // namespace varnel
#endif  // _WIN32
