#include "install/install_worker.h"

#include "http/http_net_client.h"
#include "install/pipeline.h"

namespace varnel {

void run_install_worker(VersionEntry entry, InstallPaths paths, Sender<InstallEvent> events,
                        std::function<void()> redraw) {
  // An exception must not end the process: it becomes the run's failure.
  // run_install handles those of the pipeline; this is for the rest.
  try {
    auto client = build_http_client();
    if (!client) {
      events.send(install_event::Failed{client.error().shown().escaped()});
    } else {
      run_install(std::move(entry), paths, **client, events);
    }
  } catch (...) {
    Error stopped = Error::message(Text::installation_stopped);
    try {
      log_install_error(paths, stopped);
    } catch (...) {
    }
    events.send(install_event::Failed{stopped.shown()});
  }
  // Drop the sender before the redraw so that the frame sees the channel closed.
  { auto finished = std::move(events); }
  if (redraw) redraw();
}

}  // namespace varnel
