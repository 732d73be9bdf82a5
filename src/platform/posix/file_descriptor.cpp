#ifndef _WIN32
#include "platform/posix/file_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnel::platform::posix {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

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

Status require_regular_file(int fd) {
  struct stat found {};
  if (::fstat(fd, &found) != 0) return fail(Error::from_errno(errno));
  if (S_ISDIR(found.st_mode)) return fail(Error::from_errno(EISDIR));
  if (!S_ISREG(found.st_mode)) return fail("not a file");
  return {};
}

}  // namespace varnel::platform::posix
#endif  // _WIN32
