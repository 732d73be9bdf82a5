#ifdef _WIN32
#include "platform/windows/text_conversion.h"

#include <windows.h>

namespace varnel::platform::windows {

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // Without WC_ERR_INVALID_CHARS, unpaired surrogates turn into U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

Error system_error(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  std::string description = to_utf8(text) + " (os error " + std::to_string(code) + ")";
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
    return Error::disk_full(std::move(description));
  }
  return Error::message(std::move(description));
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
