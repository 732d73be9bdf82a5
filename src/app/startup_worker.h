#pragma once

#include <functional>
#include <string>

#include "app/messages.h"
#include "http/net_client.h"
#include "support/channel.h"

namespace varnel {

// The startup worker's body: fetches and validates the catalog, finds the
// Minecraft folder, runs the readiness checks, reads the installation record
// and sends exactly one message.
void run_startup_worker(Sender<StartupMessage> sender);

// The same steps with a given network client and catalog address.
StartupMessage gather_startup_info(NetClient& client, const std::string& catalog_url);

// Sends what `gather` gives. An exception thrown from it ends only this
// worker, with the error "Startup worker stopped unexpectedly.".
void send_startup_message(Sender<StartupMessage> sender, const std::function<StartupMessage()>& gather);

}  // namespace varnel
