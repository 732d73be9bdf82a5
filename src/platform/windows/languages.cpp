#ifdef _WIN32
#include "platform/languages.h"

#include <windows.h>

#include "platform/windows/text_conversion.h"

namespace varnel::platform {

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {};
  // One name after another, each ended by a NUL, the list by a second one.
  std::vector<std::string> languages;
  std::wstring_view rest(names.data(), size);
  while (!rest.empty() && rest.front() != L'\0') {
    std::size_t end = rest.find(L'\0');
    languages.push_back(windows::to_utf8(rest.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return languages;
}

}  // namespace varnel::platform
#endif  // _WIN32
