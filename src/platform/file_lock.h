#pragma once
// One installation at a time per folder: an exclusive lock on a file.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/error.h"

namespace varnel {

// An exclusive lock on a file, held as long as the object lives and
// released by the system when the process ends, however it ends: a killed
// run leaves no lock behind. A second lock on the same file fails while one
// is held, in this process or in another.
class ExclusiveFileLock {
 public:
  // Creates `file` when missing (a symbolic link at its name is replaced by
  // a file, never followed; nothing is ever written to it) and locks it
  // without waiting. Nothing when the lock is held already.
  static Result<std::optional<ExclusiveFileLock>> try_acquire(const std::filesystem::path& file);
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace varnel
