#ifndef _WIN32
#include "platform/busy_file_wait_limit.h"

namespace varnel {

// POSIX systems let a file be renamed or removed whoever holds it open:
// nothing is ever waited for.
BusyFileWaitLimit::BusyFileWaitLimit(std::chrono::milliseconds /*total*/) {}
BusyFileWaitLimit::~BusyFileWaitLimit() = default;

}  // namespace varnel
#endif  // _WIN32
