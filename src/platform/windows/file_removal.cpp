#ifdef _WIN32
#include <windows.h>

#include "platform/files.h"
#include "platform/windows/busy_file_retry.h"
#include "platform/windows/text_conversion.h"

namespace varnel {

Status remove_file(const std::filesystem::path& file) {
  if (DWORD error = platform::windows::retry_while_busy(file, [&] { return DeleteFileW(file.c_str()); })) {
    return fail(platform::windows::system_error(error));
  }
  return {};
}

}  // namespace varnel
#endif  // _WIN32
