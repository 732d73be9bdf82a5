#pragma once
// One installation at a time per folder: an exclusive lock on a file.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/error.h"

namespace varnel {

// An exclusive lock on a file, held as long as the object lives and
// released by the system when the process ends, however it ends: a killed
// run leaves no lock behind. A second lock on the same file fails while one
// is held, in this process or in another.
// StateFolder::lock takes one; nothing is ever written to the file.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
  ~ExclusiveFileLock();

 private:
  friend class StateFolder;
  // Opens `name` in the open `folder` as StateFolder::lock describes and
  // locks it; nothing when another holds the lock.
  static Result<std::optional<ExclusiveFileLock>> try_acquire_in(std::intptr_t folder, std::string_view name);
  explicit ExclusiveFileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace varnel
