#pragma once
// The views that tell the user what the workers are doing: the two that
// stand in for the form during startup, and the three of the action area
// while an installation runs or after it ended.

#include <string_view>

#include "app/installer_app.h"

namespace varnel {

// While the startup worker has not answered.
void draw_loading_view();
// When the startup failed with `message`.
void draw_startup_failure_view(std::string_view message);
// The action area outside the idle phase; "Retry" returns to the idle form.
void draw_install_status(InstallerApp& app);

}  // namespace varnel
