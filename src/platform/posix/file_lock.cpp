#ifndef _WIN32
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/posix/file_descriptor.h"

namespace varnel {

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_acquire_in(std::intptr_t folder,
                                                                           std::string_view name) {
  const int at = static_cast<int>(folder);
  const std::string entry(name);
  // Without blocking: a FIFO at the name opens at once, and is refused below.
  constexpr int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(at, entry.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    // A symbolic link: replaced by a file of its own.
    if (::unlinkat(at, entry.c_str(), 0) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
    fd = ::openat(at, entry.c_str(), flags | O_EXCL, 0666);
  }
  if (fd < 0) return fail(Error::from_errno(errno));
  ExclusiveFileLock lock(fd);
  if (auto regular = platform::posix::require_regular_file(fd); !regular) return fail(regular.error());
  // flock, not fcntl's record locks: those of one process do not exclude
  // each other, and closing any descriptor of the file would drop them.
  // A hard link at the name is locked as it is: nothing is written to it,
  // and replacing it could let a second run lock a file of its own beside a
  // run that holds the first.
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
