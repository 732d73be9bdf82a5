#pragma once
#ifdef _WIN32
// Full paths by Windows' own rules. The toolchain's std::filesystem knows no
// network roots: its absolute() makes "\\server\share\x" into
// "C:\server\share\x" (on the current drive) and its lexically_normal()
// drops one of the two leading backslashes, so no path of the Windows layer
// goes through either.

#include <filesystem>
#include <string>

namespace varnel::platform::windows {

// `path` made full as the system makes it (GetFullPathNameW): relative to
// the current folder, "." and ".." resolved ("..", never above a share's
// root), every "/" a backslash; a drive path ("C:\…"), a network path
// ("\\server\share\…") and a path that names the namespace itself
// ("\\?\C:\…", "\\?\UNC\server\share\…") keep their form. `path` itself
// where the system cannot.
std::filesystem::path full_path(const std::filesystem::path& path);

// The full path as the system's native calls (NtCreateFile, a rename's
// target) take it: "\??\C:\…", "\??\UNC\server\share\…".
std::wstring native_path(const std::filesystem::path& path);

}  // namespace varnel::platform::windows
#endif  // _WIN32
