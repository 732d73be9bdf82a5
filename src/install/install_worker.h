#pragma once

#include <functional>

#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "install/install_events.h"
#include "support/channel.h"

namespace varnel {

// The install worker's body: builds its own network client, runs the
// installation and asks the window for one last frame through `redraw`.
void run_install_worker(VersionEntry entry, InstallPaths paths, Sender<InstallEvent> events,
                        std::function<void()> redraw);

}  // namespace varnel
