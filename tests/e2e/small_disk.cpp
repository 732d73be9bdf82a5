#include "e2e/small_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace varnel::e2e {

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  if (error_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::uint64_t free_bytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) throw std::runtime_error("statvfs failed");
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void fill_until(const std::filesystem::path& filler, std::uint64_t left) {
  std::uint64_t available = free_bytes(filler.parent_path());
  std::ofstream out(filler, std::ios::binary);
  std::string block(4096, 'f');
  for (std::uint64_t written = 0; written + left < available; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace varnel::e2e
