#pragma once
// The installer's frame: the application takes in what its workers sent and
// re-checks a warning when due, then the window is laid out from its state.

#include <memory>

#include "app/installer_app.h"
#include "shell/window_shell.h"

namespace varnel {

FrameUpdate installer_frame(std::shared_ptr<InstallerApp> app);

}  // namespace varnel
