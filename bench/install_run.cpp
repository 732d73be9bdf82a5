#include "install_run.h"

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "http/http_net_client.h"
#include "install/pipeline.h"
#include "pack_plan.h"
#include "platform/files.h"

namespace varnel::bench {
namespace {

// How often the drain looks at the channel: one frame at 60 Hz.
constexpr std::chrono::milliseconds frame{16};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

std::string InstallRunResult::to_line() const {
  std::ostringstream line;
  line << "wall_s=" << wall_s << " cpu_s=" << cpu_s << " peak_rss_kib=" << peak_rss_kib
       << " events=" << events << " progress_events=" << progress_events;
  if (!failure.empty()) line << " failure=" << failure;
  return line.str();
}

InstallRunResult InstallRunResult::from_line(const std::string& line) {
  InstallRunResult result;
  std::istringstream fields(line);
  std::string field;
  result.failure = "no result from the installation process";
  while (fields >> field) {
    auto equals = field.find('=');
    if (equals == std::string::npos) continue;
    std::string key = field.substr(0, equals);
    std::string value = field.substr(equals + 1);
    if (key == "wall_s") {
      result.wall_s = std::stod(value);
      result.failure.clear();
    } else if (key == "cpu_s") {
      result.cpu_s = std::stod(value);
    } else if (key == "peak_rss_kib") {
      result.peak_rss_kib = std::stol(value);
    } else if (key == "events") {
      result.events = std::stoull(value);
    } else if (key == "progress_events") {
      result.progress_events = std::stoull(value);
    } else if (key == "failure") {
      result.failure = line.substr(line.find("failure=") + 8);
      break;
    }
  }
  return result;
}

InstallRunResult run_one_installation(const InstallRunRequest& request) {
  InstallRunResult result;
  auto bytes = read_file(request.catalog_file);
  if (!bytes) return {.failure = bytes.error().whole_chain()};
  auto catalog = parse_catalog(*bytes);
  if (!catalog || catalog->versions.empty()) return {.failure = "no usable catalog"};
  VersionEntry entry = preselected_entry(*catalog);
  InstallPaths paths = derive_paths(request.appdata / ".minecraft", request.appdata);

  auto [sender, receiver] = make_channel<InstallEvent>();
  // The window's last frame comes at the worker's final redraw request, not
  // a whole frame later: the drain is woken when the installation returns.
  std::mutex mutex;
  std::condition_variable woken;
  bool ended = false;
  std::thread window([&, receiver = std::move(receiver)]() mutable {
    InstallEvent event;
    while (true) {
      Received received;
      while ((received = receiver.try_receive(event)) == Received::message) {
        ++result.events;
        if (std::holds_alternative<install_event::Progress>(event)) ++result.progress_events;
        if (auto* failed = std::get_if<install_event::Failed>(&event))
          result.failure = failed->message.english();
      }
      if (received == Received::disconnected) return;
      std::unique_lock lock(mutex);
      woken.wait_for(lock, frame, [&] { return ended; });
    }
  });

  auto started = std::chrono::steady_clock::now();
  double cpu_before = cpu_seconds();
  {
    auto client = build_http_client({.fabric_meta_url = request.base_url, .test_ca_file = request.ca_file});
    if (client) {
      run_install(entry, paths, **client, std::move(sender));
    } else {
      result.failure = client.error().whole_chain();
      sender = Sender<InstallEvent>(nullptr);
    }
  }
  result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  woken.notify_one();
  window.join();
  result.cpu_s = cpu_seconds() - cpu_before;
  result.peak_rss_kib = peak_rss_kib();
  return result;
}

}  // namespace varnel::bench
