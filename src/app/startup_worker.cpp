#include "app/startup_worker.h"

#include "environment/readiness.h"
#include "http/http_net_client.h"

namespace varnel {

StartupMessage gather_startup_info(NetClient& client, const std::string& catalog_url) {
  auto bytes = client.fetch_bytes(catalog_url);
  if (!bytes) return fail(bytes.error());
  auto catalog = parse_catalog(*bytes);
  if (!catalog) return fail(catalog.error());
  auto paths = locate_minecraft();
  if (!paths) return fail(paths.error());
  auto warning = readiness_warning(*paths);
  auto installed = read_installed(paths->state_dir);
  return StartupInfo{std::move(*catalog), std::move(*paths), std::move(installed), std::move(warning)};
}

void run_startup_worker(Sender<StartupMessage> sender) {
  auto client = build_http_client();
  if (!client) {
    sender.send(fail(client.error()));
    return;
  }
  sender.send(gather_startup_info(**client, catalog_url()));
}

}  // namespace varnel
