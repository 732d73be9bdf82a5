#pragma once
// The languages the user wants the programs they run to speak.

#include <string>
#include <vector>

namespace varnel::platform {

// Language tags, most preferred first ("de-DE", "pt-BR"). On Windows the
// user's preferred display languages; elsewhere the locale's, read from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext reads them ("de_DE"
// and the like; nothing for the C and POSIX locales). Empty when none is
// known.
std::vector<std::string> preferred_ui_languages();

}  // namespace varnel::platform
