#pragma once

#include "app/frame_context.h"
#include "app/messages.h"
#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "support/channel.h"

namespace varnel {

// The install worker's body: builds its own network client, runs the
// installation and asks the window for one last frame.
void run_install_worker(VersionEntry entry, InstallPaths paths, Sender<InstallEvent> events,
                        RedrawHandle redraw);

}  // namespace varnel
