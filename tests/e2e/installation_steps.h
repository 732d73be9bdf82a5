#pragma once
// The steps a player takes through a whole installation, for the tests that
// need one done before they look at what they are about.

#include "e2e/image.h"
#include "e2e/installer_window.h"
#include "e2e/sandbox.h"

namespace varnel::e2e {

// Presses the action button of `form`, then waits for the run to end:
// installed.json in `sandbox`'s state folder, then the completion message,
// whose frame it returns.
Image install_until_done(InstallerWindow& window, const Image& form, const Sandbox& sandbox);

}  // namespace varnel::e2e
