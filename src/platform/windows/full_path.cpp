#ifdef _WIN32
#include "platform/windows/full_path.h"

#include <windows.h>

namespace varnel::platform::windows {

std::filesystem::path full_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The length it needs, with the final NUL, when the buffer is too small.
    DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
  return path;
}

std::wstring native_path(const std::filesystem::path& path) {
  std::wstring full = full_path(path).native();
  // "\\?\" and "\\.\" name the namespace that "\??\" names.
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
