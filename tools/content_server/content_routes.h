#pragma once
// The server's routes over the generated content, with the chosen faults.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "served_content.h"
#include "server_options.h"

namespace varnel::content_server {

// What the control routes change while the server runs.
struct LiveState {
  // Which release the catalog offers; POST /control/pack-version.
  std::atomic<int> pack_version{1};
  // Whether a held catalog (POST /control/release-catalog) and held Fabric
  // profiles (POST /control/release-fabric-profile) may be answered.
  std::mutex mutex;
  std::condition_variable released_changed;
  bool catalog_released = false;
  bool fabric_profile_released = false;
  // Whether mod bodies held by --hold-mods may go on (POST
  // /control/release-mods, and POST /control/hold-mods to hold again).
  bool mods_released = false;
};

// Registers every route on `server`. `content`, `options` and `state` must
// outlive it.
void add_content_routes(httplib::Server& server, const ServedContent& content, const ServerOptions& options,
                        LiveState& state);

}  // namespace varnel::content_server
