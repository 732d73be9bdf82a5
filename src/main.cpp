#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/installer_app.h"
#include "platform/languages.h"
#include "platform/platform.h"
#include "shell/installer_frame.h"
#include "shell/window_shell.h"

int main() {
  // Once, as the program starts: the player's language for the whole run.
  const varnel::Language& language = varnel::language_for(varnel::platform::preferred_ui_languages());
  varnel::WindowOptions options;
  options.title = std::string(language.text(varnel::Text::window_title));
  options.language = &language;
  options.width = 540.0F;
  options.height = 400.0F;
  options.resizable = false;
#ifdef VARNEL_TEST_WINDOW_FAILS
  // A test build whose window cannot open: no window is 0 points wide.
  options.width = 0.0F;
#endif
  auto result = varnel::run_window_shell(options, [] {
    return varnel::installer_frame(std::make_shared<varnel::InstallerApp>(varnel::InstallerApp::create()));
  });
  if (!result) {
    std::string text = "Error: " + result.error().whole_chain();
    std::fprintf(stderr, "%s\n", text.c_str());
    varnel::platform::show_error_message(options.title, text);
    return 1;
  }
  // Workers may still be running and using the library state that static
  // destructors would tear down; the process ends here without them.
  std::fflush(nullptr);
  std::_Exit(0);
}
