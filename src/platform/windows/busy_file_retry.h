#pragma once
#ifdef _WIN32
// Virus scanners, search indexers, sync clients and the Minecraft launcher
// open files for moments without sharing their deletion, and while they do
// Windows refuses to rename, replace or delete those files at once.

#include <filesystem>
#include <functional>

namespace varnel::platform::windows {

// Calls `attempt` (a Windows call that reports failure through
// GetLastError) again while the failure says that `file` is busy: a sharing
// or lock violation, or access denied while `file` is a file that is there
// and not read-only. Waits 10 ms before the second attempt, twice as long
// before each next one up to 250 ms, and gives up once two seconds have
// passed. Gives 0 on success, else the last attempt's error code.
unsigned long retry_while_busy(const std::filesystem::path& file, const std::function<bool()>& attempt);

}  // namespace varnel::platform::windows
#endif  // _WIN32
