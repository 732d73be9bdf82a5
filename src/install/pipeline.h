#pragma once
// The installation: seventeen steps in a fixed order, reported to the window
// as InstallEvents, ending in exactly one Finished or Failed.

#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "http/net_client.h"
#include "install/download_bounds.h"
#include "install/install_events.h"
#include "support/channel.h"

namespace varnel {

// Runs the whole installation of `entry` into `paths`. A failure, an
// exception from a step included, is appended to install.log and reported as
// Failed with its outermost message; a full disk, whatever the step, as
// the full disk's text naming the game folder's volume. The last event goes
// out once the run has let go of the state folder and its lock. `bounds`
// limit the downloads (tests lower them).
void run_install(VersionEntry entry, InstallPaths paths, NetClient& client, Sender<InstallEvent> events,
                 const DownloadBounds& bounds = {});

// Appends "[install error] " + the whole chain + LF to install.log in
// `state_dir`; failures to do so are ignored.
void log_install_error(const InstallPaths& paths, const Error& error);

// The pack download's progress: written ÷ total, or -1 with no total.
float pack_progress(std::uint64_t written, std::uint64_t total);

}  // namespace varnel
