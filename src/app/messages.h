#pragma once
// What the two workers send to the window.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "install/installed.h"
#include "support/error.h"

namespace varnel {

// The startup worker's success message.
struct StartupInfo {
  Catalog catalog;
  InstallPaths paths;
  std::optional<Installed> installed;
  std::optional<std::string> warning;
};

// The startup channel carries exactly one of these.
using StartupMessage = Result<StartupInfo>;

namespace install_event {
struct Status {
  std::string text;
};
// -1.0 when the size of the current download is not announced.
struct Progress {
  float fraction;
};
struct Finished {};
struct Failed {
  std::string message;
};
}  // namespace install_event

// Shown when the startup worker ends without its message, or stops on an
// exception.
inline constexpr std::string_view startup_worker_stopped_message = "Startup worker stopped unexpectedly.";

// Shown when the install worker ends without its final message.
inline constexpr std::string_view install_worker_stopped_message =
    "The installation stopped unexpectedly. Please retry.";

using InstallEvent = std::variant<install_event::Status, install_event::Progress, install_event::Finished,
                                  install_event::Failed>;

}  // namespace varnel
