#ifndef _WIN32
#include "platform/languages.h"

#include <cstdlib>
#include <string_view>

namespace varnel::platform {
namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool is_untranslated_locale(std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  // The first of the three that is set names the locale of messages.
  std::string_view locale = variable("LC_ALL");
  if (locale.empty()) locale = variable("LC_MESSAGES");
  if (locale.empty()) locale = variable("LANG");
  // As gettext does: the C locale speaks the program's own language, and
  // then LANGUAGE is not looked at.
  if (locale.empty() || is_untranslated_locale(locale)) return {};
  std::vector<std::string> languages;
  std::string_view list = variable("LANGUAGE");
  while (!list.empty()) {
    std::size_t end = list.find(':');
    std::string_view entry = list.substr(0, end);
    if (!entry.empty()) languages.emplace_back(entry);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  if (languages.empty()) languages.emplace_back(locale);
  return languages;
}

}  // namespace varnel::platform
#endif  // _WIN32
