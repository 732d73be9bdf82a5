#pragma once
#ifndef _WIN32
// An open file descriptor of the POSIX file layer, closed with its owner.

#include <string_view>

#include "support/error.h"

namespace varnel::platform::posix {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, or fails.
Status write_all(int fd, std::string_view bytes);

// Fails unless `fd` is an open regular file: a file of the installer's own
// is never a FIFO, a device or a folder, and was opened without waiting
// for one (O_NONBLOCK).
Status require_regular_file(int fd);

}  // namespace varnel::platform::posix
#endif  // _WIN32
