#pragma once
// The installation: seventeen steps in a fixed order, reported to the window
// as InstallEvents, ending in exactly one Finished or Failed.

#include <string_view>

#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "http/net_client.h"
#include "install/download_bounds.h"
#include "install/install_events.h"
#include "support/channel.h"

namespace varnel {

// The failure of a run that finds another installation into the same game
// folder under way.
inline constexpr std::string_view another_installation_message =
    "Another installation into this folder is running. Wait for it to finish, then retry.";

// The failure of a run whose state folder (VarnelClient\.varnelclient) is
// a link: the installer writes its own files into no folder elsewhere.
inline constexpr std::string_view state_folder_link_message =
    "VarnelClient\\.varnelclient is a link to another folder. Delete the link (the folder it leads to stays "
    "as "
    "it is), then retry.";

// The failure of a run that cannot open its state folder, lock it or make
// its staging folder there.
inline constexpr std::string_view state_folder_unusable_message =
    "The installer couldn't use its folder VarnelClient\\.varnelclient, so nothing was changed. Make sure "
    "you "
    "may write to that folder and that install.lock in it is an ordinary file, then retry.";

// Runs the whole installation of `entry` into `paths`. A failure, an
// exception from a step included, is appended to install.log and reported as
// Failed with its outermost message; a full disk, whatever the step, as
// disk_full_message naming the game folder's volume. `bounds` limit the
// downloads (tests lower them).
void run_install(VersionEntry entry, InstallPaths paths, NetClient& client, Sender<InstallEvent> events,
                 const DownloadBounds& bounds = {});

// Appends "[install error] " + the whole chain + LF to install.log in
// `state_dir`; failures to do so are ignored.
void log_install_error(const InstallPaths& paths, const Error& error);

// The pack download's progress: written ÷ total, or -1 with no total.
float pack_progress(std::uint64_t written, std::uint64_t total);

}  // namespace varnel
