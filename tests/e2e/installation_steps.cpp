#include "e2e/installation_steps.h"

#include <filesystem>

#include "e2e/polling.h"
#include "e2e/window_reading.h"

namespace varnel::e2e {

Image install_until_done(InstallerWindow& window, const Image& form, const Sandbox& sandbox) {
  window.click_until(*action_button(form), "the installation to start",
                     [](const Image& image) { return !action_button(image); });
  wait_until("installed.json",
             [&] { return std::filesystem::exists(sandbox.state_dir() / "installed.json"); });
  return window.wait_for("the completion message", done_shown);
}

}  // namespace varnel::e2e
