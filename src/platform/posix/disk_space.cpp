#ifndef _WIN32
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace varnel::platform {
namespace {

// The highest folder above `folder` (its real path) that is still on the
// same file system: where that file system is mounted.
std::filesystem::path mount_point(const std::filesystem::path& folder, dev_t device) {
  std::filesystem::path top = folder;
  while (top.has_relative_path()) {
    std::filesystem::path parent = top.parent_path();
    struct stat found {};
    if (::stat(parent.c_str(), &found) != 0 || found.st_dev != device) break;
    top = parent;
  }
  return top;
}

}  // namespace

Result<VolumeSpace> volume_space(const std::filesystem::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) return fail(Error::from_errno(errno));
  struct stat found {};
  if (::stat(folder.c_str(), &found) != 0) return fail(Error::from_errno(errno));
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return fail(Error::from_errno(errno));
  return VolumeSpace{static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize,
                     path_text(mount_point(real.get(), found.st_dev))};
}

}  // namespace varnel::platform
#endif  // _WIN32
