#pragma once
// The body of the window once the startup succeeded: the Minecraft folder,
// the version picker, the readiness warning and the action area.

#include "app/frame_context.h"
#include "app/installer_app.h"

namespace varnel {

// Needs `app.catalog` and `app.paths`, which are present while the startup
// is Ready. Starting an installation hands the worker `context`'s redraw
// handle.
void draw_main_form(InstallerApp& app, FrameContext& context);

}  // namespace varnel
