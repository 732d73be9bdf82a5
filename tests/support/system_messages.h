#pragma once
// The operating system's own description of a failure of a file function,
// as the installer's errors carry it: POSIX wording on Linux, the system's
// message with its code on Windows.

#include <string>

namespace varnel::testing {

enum class SystemFailure {
  no_such_file,
  // Opening a folder as a file: EISDIR on POSIX systems, access denied on Windows.
  folder_as_file,
  access_denied,
  // Windows only: another program holds the file open without sharing.
  in_use,
};

std::string system_message(SystemFailure failure);

}  // namespace varnel::testing
