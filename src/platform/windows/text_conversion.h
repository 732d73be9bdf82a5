#pragma once
#ifdef _WIN32

#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel::platform::windows {

// UTF-16 from Windows as UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view utf8);
// The system's description of a Win32 error code.
Error system_error(unsigned long code);

}  // namespace varnel::platform::windows
#endif  // _WIN32
