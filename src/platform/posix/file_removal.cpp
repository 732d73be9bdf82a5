#ifndef _WIN32
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace varnel {

// Nobody's open handle keeps a POSIX system from removing a name.
Status remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace varnel
#endif  // _WIN32
