#pragma once
// The whole window for one frame: the legal footer along the bottom, and
// above it the header with the view for the startup state.

#include "app/frame_context.h"
#include "app/installer_app.h"

namespace varnel {

void draw_window(InstallerApp& app, FrameContext& context);

}  // namespace varnel
