#ifdef _WIN32
#include "platform/windows/busy_file_retry.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

namespace varnel::platform::windows {
namespace {

using namespace std::chrono_literals;

constexpr auto first_wait = 10ms;
constexpr auto longest_wait = 250ms;
constexpr auto patience = 2s;

bool is_busy(DWORD error, const std::filesystem::path& file) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // Windows also denies access where waiting cannot help: a folder in the
  // way, a read-only file, a folder the user may not write to.
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

}  // namespace

unsigned long retry_while_busy(const std::filesystem::path& file, const std::function<bool()>& attempt) {
  auto started = std::chrono::steady_clock::now();
  std::chrono::milliseconds wait = first_wait;
  while (true) {
    if (attempt()) return 0;
    DWORD error = GetLastError();
    if (!is_busy(error, file) || std::chrono::steady_clock::now() - started >= patience) return error;
    Sleep(static_cast<DWORD>(wait.count()));
    wait = std::min<std::chrono::milliseconds>(wait * 2, longest_wait);
  }
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
