#pragma once
// The server's routes over the generated content, with the chosen faults.

#include <httplib.h>

#include <atomic>

#include "served_content.h"
#include "server_options.h"

namespace varnel::content_server {

// Which release the catalog offers; changed by POST /control/pack-version.
struct LiveState {
  std::atomic<int> pack_version{1};
};

// Registers every route on `server`. `content`, `options` and `state` must
// outlive it.
void add_content_routes(httplib::Server& server, const ServedContent& content, const ServerOptions& options,
                        LiveState& state);

}  // namespace varnel::content_server
