#pragma once
// A file system of its own for a test, small enough to fill. POSIX only.

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel::e2e {

// A tmpfs mounted at `folder` (created), unmounted with the object.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();
  // Empty when mounted; otherwise why not (no privilege, for one).
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::string error_;
};

// The bytes free on the file system of `folder`.
std::uint64_t free_bytes(const std::filesystem::path& folder);

// Writes `filler` until `left` bytes are free on its file system.
void fill_until(const std::filesystem::path& filler, std::uint64_t left);

}  // namespace varnel::e2e
