#pragma once
#ifdef _WIN32
// Small helpers over Win32 file handles that the parts of the Windows file
// layer share.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/error.h"

namespace varnel::platform::windows {

inline HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
inline std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
// INVALID_HANDLE_VALUE, ((HANDLE)(LONG_PTR)-1), as the number the file
// layer's objects keep a handle as.
inline constexpr std::intptr_t invalid_handle = -1;

// Writes all of `bytes`, or fails.
Status write_all(HANDLE file, std::string_view bytes);

// Writes the file's data from the system's cache to the device without a
// flush of the device's own cache or of the file system's metadata: the
// set's one full flush does that for all of its files at once. Where the
// system lacks the call, the file gets a full flush of its own.
BOOL write_out_data(HANDLE file);

}  // namespace varnel::platform::windows
#endif  // _WIN32
