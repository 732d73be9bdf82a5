#pragma once
// A bound on how long one installation waits for files that other programs
// hold open.

#include <chrono>

namespace varnel {

// While one lives, the waits for files that another program holds open (on
// Windows, see remove_file) add up to at most `total`; past that such a
// file fails at once, with the message its operation gives. One for each
// installation run, so that a run that meets many held files still ends
// soon.
class BusyFileWaitLimit {
 public:
  explicit BusyFileWaitLimit(std::chrono::milliseconds total);
  BusyFileWaitLimit(const BusyFileWaitLimit&) = delete;
  BusyFileWaitLimit& operator=(const BusyFileWaitLimit&) = delete;
  ~BusyFileWaitLimit();
};

}  // namespace varnel
