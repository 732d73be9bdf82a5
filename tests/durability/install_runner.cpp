// One installation without a window, as the install worker runs it, for the
// crash and full-disk tests: a separate process that the test can kill, or
// run with a limit on the size of the files it writes.
//
//   varnel_install_runner --server URL --appdata DIR [--stop-at N] [--file-size-limit BYTES]
//
// The catalog's recommended entry is installed from the content server at
// URL (which also stands in for the Fabric metadata service) into the
// Minecraft folder DIR/.minecraft. With --stop-at the process kills itself
// (SIGKILL) when it reaches the N-th fault point of the file layer. It
// prints "finished" or "failed: " and the message, then "fault points: " and
// how many were reached; the exit code is 0 when the installation finished,
// 1 when it failed, 2 when the run could not be set up.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "catalog/catalog.h"
#include "http/http_net_client.h"
#include "install/pipeline.h"
#include "platform/files.h"

namespace {

using namespace varnel;

long long fault_points_reached = 0;
long long stop_at = 0;

void reach(std::string_view point) {
  if (++fault_points_reached != stop_at) return;
  std::string line = "stopped at fault point " + std::to_string(stop_at) + " (" + std::string(point) + ")\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
  ::kill(::getpid(), SIGKILL);
}

int setup_failure(const std::string& what) {
  std::fprintf(stderr, "varnel_install_runner: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (!options.contains("--server") || !options.contains("--appdata")) {
    return setup_failure("usage: --server URL --appdata DIR [--stop-at N] [--file-size-limit BYTES]");
  }
  const std::string server = options["--server"];
  const std::filesystem::path appdata = options["--appdata"];
  if (options.contains("--stop-at")) stop_at = std::atoll(options["--stop-at"].c_str());
  set_fault_point_hook(reach);
  auto client = build_http_client({.fabric_meta_url = server});
  if (!client) return setup_failure(client.error().whole_chain());
  auto catalog_bytes = (*client)->fetch_bytes(server + std::string(catalog_path));
  if (!catalog_bytes) return setup_failure(catalog_bytes.error().whole_chain());
  auto catalog = parse_catalog(*catalog_bytes);
  if (!catalog) return setup_failure(catalog.error().whole_chain());
  VersionEntry entry = catalog->versions.front();
  for (const VersionEntry& candidate : catalog->versions) {
    if (candidate.recommended) {
      entry = candidate;
      break;
    }
  }

  rlimit unlimited{};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  if (options.contains("--file-size-limit")) {
    // Writes past the limit then fail with EFBIG, as they would with ENOSPC
    // on a full disk, instead of the process being killed by SIGXFSZ. The
    // limit holds for the installation only, not for this report.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit file_size = unlimited;
    file_size.rlim_cur = std::strtoull(options["--file-size-limit"].c_str(), nullptr, 10);
    if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) return setup_failure("setrlimit failed");
  }
  auto [sender, receiver] = make_channel<InstallEvent>();
  run_install(entry, derive_paths(appdata / ".minecraft", appdata), **client, std::move(sender));
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  std::string outcome = "no final message";
  InstallEvent event;
  while (receiver.try_receive(event) == Received::message) {
    if (std::holds_alternative<install_event::Finished>(event)) outcome = "finished";
    if (auto* failed = std::get_if<install_event::Failed>(&event)) outcome = "failed: " + failed->message;
  }
  std::printf("%s\nfault points: %lld\n", outcome.c_str(), fault_points_reached);
  return outcome == "finished" ? 0 : 1;
}
