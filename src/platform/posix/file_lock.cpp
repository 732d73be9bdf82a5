#ifndef _WIN32
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/plain_files.h"

namespace varnel {

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_acquire(const std::filesystem::path& file) {
  constexpr int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(file.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    fd = ::open(file.c_str(), flags, 0666);
  }
  if (fd < 0) return fail(Error::from_errno(errno));
  ExclusiveFileLock lock(fd);
  // flock, not fcntl's record locks: those of one process do not exclude
  // each other, and closing any descriptor of the file would drop them.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<ExclusiveFileLock>();
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  return std::optional<ExclusiveFileLock>(std::move(lock));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace varnel
#endif  // _WIN32
