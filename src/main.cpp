#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/installer_app.h"
#include "shell/window_shell.h"

int main() {
  varnel::WindowOptions options;
  options.title = "Varnel Client Installer";
  options.width = 540.0F;
  options.height = 400.0F;
  options.resizable = false;
  auto result = varnel::run_window_shell(options, [] {
    auto app = std::make_shared<varnel::InstallerApp>(varnel::InstallerApp::create());
    return varnel::FrameUpdate([app](varnel::FrameContext& context) { app->update(context); });
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().whole_chain().c_str());
    return 1;
  }
  // Workers may still be running and using the library state that static
  // destructors would tear down; the process ends here without them.
  std::fflush(nullptr);
  std::_Exit(0);
}
