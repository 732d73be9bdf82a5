#pragma once
// What the two workers send to the window (the install worker's events are
// install/'s own).

#include <optional>

#include "catalog/catalog.h"
#include "environment/install_paths.h"
#include "install/install_events.h"
#include "install/installed.h"
#include "support/error.h"

namespace varnel {

// The startup worker's success message.
struct StartupInfo {
  Catalog catalog;
  InstallPaths paths;
  std::optional<Installed> installed;
  std::optional<WindowText> warning;
};

// The startup channel carries exactly one of these.
using StartupMessage = Result<StartupInfo>;

}  // namespace varnel
