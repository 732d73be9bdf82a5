#include "app/startup_worker.h"

#include "environment/readiness.h"
#include "http/http_net_client.h"

namespace varnel {

StartupMessage gather_startup_info(NetClient& client, const std::string& catalog_url) {
  auto bytes = client.fetch_bytes(catalog_url, SizeLimit::most(catalog_size_limit, "an installer catalog"));
  if (!bytes) return fail(bytes.error());
  auto catalog = parse_catalog(*bytes);
  if (!catalog) return fail(catalog.error());
  auto paths = locate_minecraft();
  if (!paths) return fail(paths.error());
  auto warning = readiness_warning(*paths);
  auto installed = read_installed(paths->state_dir);
  return StartupInfo{std::move(*catalog), std::move(*paths), std::move(installed), std::move(warning)};
}

void send_startup_message(Sender<StartupMessage> sender, const std::function<StartupMessage()>& gather) {
  // An exception leaving a thread's body ends the process, window and all.
  try {
    sender.send(gather());
  } catch (...) {
    sender.send(fail(Text::startup_worker_stopped));
  }
}

void run_startup_worker(Sender<StartupMessage> sender) {
  send_startup_message(std::move(sender), []() -> StartupMessage {
    auto client = build_http_client();
    if (!client) return fail(client.error());
    return gather_startup_info(**client, catalog_url());
  });
}

}  // namespace varnel
