#include "platform/languages.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_process.h"

namespace varnel {
namespace {

#ifndef _WIN32
// The locale's variables as gettext reads them: LC_ALL before LC_MESSAGES
// before LANG, and the LANGUAGE list in their place unless the locale is C.
TEST(LanguagesTest, TheLocaleVariablesGiveThePreferredLanguagesAsGettextReadsThem) {
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::filesystem::path>> saved;
  for (const char* name : names) saved[name] = testing::set_environment(name, std::nullopt);

  struct Case {
    std::map<std::string, std::string> set;
    std::vector<std::string> preferred;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, {"ru_RU.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja_JP.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:fr::en"}}, {"pt_BR", "fr", "en"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, {"de_DE.UTF-8"}},
      // The C locale: the program's own texts, LANGUAGE or not.
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}, {}},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, {}},
      {{{"LANGUAGE", "de"}}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* name : names) testing::set_environment(name, std::nullopt);
    for (const auto& [name, value] : c.set) {
      testing::set_environment(name, std::filesystem::path(value));
      shown += name + "=" + value + " ";
    }
    EXPECT_EQ(platform::preferred_ui_languages(), c.preferred) << shown;
  }
  for (const auto& [name, value] : saved) testing::set_environment(name, value);
}
#else
// Windows' list of the user's display languages, each a tag of letters and
// hyphens ("en-US" under wine in the C locale), without the empty name that
// ends the list.
TEST(LanguagesTest, TheDisplayLanguagesAreTagsInOrder) {
  auto languages = platform::preferred_ui_languages();
  ASSERT_FALSE(languages.empty());
  for (const std::string& tag : languages) {
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-"),
              std::string::npos)
        << tag;
  }
}
#endif

}  // namespace
}  // namespace varnel
