#pragma once
#ifdef _WIN32
// Virus scanners, search indexers, sync clients and the Minecraft launcher
// open files for moments without sharing their deletion, and while they do
// Windows refuses to rename, replace or delete those files at once.

#include <filesystem>
#include <functional>

namespace varnel::platform::windows {

// Calls `attempt` (a Windows call that reports failure through
// GetLastError) again while the failure says that `file` is busy, that is
// held by another program: a sharing or lock violation, or access denied
// while `file` is there and is a file that is neither read-only, hidden nor
// a system file (Windows denies those for reasons that waiting cannot
// change). Waits 10 ms before the second attempt, twice as long before each
// next one up to 250 ms, and gives up once two seconds have passed, or at
// once when the run's waits have used up their BusyFileWaitLimit. Gives 0
// on success, else the last attempt's error code.
unsigned long retry_while_busy(const std::filesystem::path& file, const std::function<bool()>& attempt);

// The same for a rename of `source` onto `file`. The source is a file of
// the installer's own, but a virus scanner opens every file just written:
// a source held by another program is waited out like the target. A source
// that Windows denies outright (it cannot be opened for its renaming at
// all) is not.
unsigned long retry_rename_while_busy(const std::filesystem::path& source, const std::filesystem::path& file,
                                      const std::function<bool()>& attempt);

// The same for an open of a file that no path names (one reached through
// an open folder): waited for only while another program holds it, a
// sharing or lock violation.
unsigned long retry_while_held(const std::function<bool()>& attempt);

}  // namespace varnel::platform::windows
#endif  // _WIN32
