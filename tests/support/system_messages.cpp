#include "support/system_messages.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/text_conversion.h"
#else
#include <cerrno>
#include <system_error>
#endif

namespace varnel::testing {

std::string system_message(SystemFailure failure) {
#ifdef _WIN32
  DWORD code = failure == SystemFailure::no_such_file ? ERROR_FILE_NOT_FOUND
               : failure == SystemFailure::in_use     ? ERROR_SHARING_VIOLATION
                                                      : ERROR_ACCESS_DENIED;
  return platform::windows::system_error(code).outermost();
#else
  int code = failure == SystemFailure::no_such_file     ? ENOENT
             : failure == SystemFailure::folder_as_file ? EISDIR
             : failure == SystemFailure::in_use         ? EBUSY
                                                        : EACCES;
  return std::generic_category().message(code);
#endif
}

}  // namespace varnel::testing
