#include "throughput_bench.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include "install_run.h"
#include "launcher_absence.h"
#include "link_counters.h"
#include "measured_process.h"
#include "pack_plan.h"
#include "platform/files.h"
#include "reference_download.h"
#include "statistics.h"

namespace varnel::bench {
namespace {

constexpr double mib = 1024.0 * 1024.0;
constexpr double ratio_target = 1.10;
constexpr double latency_target = 1.2;
constexpr const char* launcher_profiles = R"({
  "profiles": {},
  "settings": {"crashAssistance": true, "enableSnapshots": false},
  "version": 3
})";

struct Run {
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kib = 0;
  std::optional<std::uint64_t> connections;
};

template <class Field>
auto collect(const std::vector<Run>& runs, Field field) {
  std::vector<std::remove_cvref_t<decltype(Run{}.*field)>> values;
  for (const Run& run : runs) values.push_back(run.*field);
  return values;
}

struct Side {
  std::vector<Run> runs;
  double wall() const { return median(collect(runs, &Run::wall_s)); }
  double cpu() const { return median(collect(runs, &Run::cpu_s)); }
  double rss_mib() const { return median(collect(runs, &Run::peak_rss_kib)) / 1024.0; }
  std::optional<double> connections() const {
    std::vector<std::uint64_t> values;
    for (const Run& run : runs) {
      if (!run.connections) return std::nullopt;
      values.push_back(*run.connections);
    }
    return median(values);
  }
};

// Counts connections around `measured`: through the delay link when there is
// one, else by asking the benchmark content server (each question opens one).
class ConnectionCounter {
 public:
  explicit ConnectionCounter(const ThroughputOptions& options) : options_(options) {}
  std::optional<std::uint64_t> now() const {
    if (!options_.link_counts.empty()) return link_connection_attempts(options_.link_counts);
    return server_connections(options_.server, options_.ca_file);
  }
  std::optional<std::uint64_t> between(std::optional<std::uint64_t> before,
                                       std::optional<std::uint64_t> after) const {
    if (!before || !after) return std::nullopt;
    std::uint64_t asking = options_.link_counts.empty() ? 1 : 0;
    return *after - *before - asking;
  }

 private:
  const ThroughputOptions& options_;
};

void clear(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // Dirty pages of the last run must not be written back during the next one.
  ::sync();
}

std::string format_run(const char* who, const Run& run, std::uint64_t bytes) {
  char line[256];
  std::snprintf(line, sizeof line, "%-10s %8.3f s wall %8.3f s CPU %8.1f MiB peak %9.1f MiB/s", who,
                run.wall_s, run.cpu_s, run.peak_rss_kib / 1024.0, bytes / mib / run.wall_s);
  std::string text = line;
  if (run.connections) text += "  " + std::to_string(*run.connections) + " connection(s)";
  return text;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

struct PathProbe {
  double bandwidth = 0;  // bytes per second of a warm connection's bulk transfer
  double tcp_set_up_s = 0;
  double tls_set_up_s = 0;  // 0 over plain HTTP
};

// Two bulk transfers on one connection: the first opens it and its window
// (and tells the set-up times), the second is the path's bandwidth.
std::optional<PathProbe> probe_path(const ThroughputOptions& options) {
  std::string url = options.server + "/bench/bulk/" + std::to_string(options.bulk_bytes);
  std::vector<std::string> curl = {
      "curl",         "--silent",
      "--show-error", "--fail",
      "--noproxy",    "*",
      "-o",           "/dev/null",
      "-w",           "%{time_connect} %{time_appconnect} %{time_starttransfer} %{time_total}\\n"};
  if (!options.ca_file.empty()) {
    curl.push_back("--cacert");
    curl.push_back(options.ca_file.string());
  }
  curl.insert(curl.end(), {url, "-o", "/dev/null", url});
  ProcessCost cost = run_measured(curl, true);
  std::istringstream lines(cost.output);
  double connect = 0, tls = 0, first_byte = 0, total = 0, unused = 0;
  lines >> connect >> tls >> unused >> unused >> unused >> unused >> first_byte >> total;
  if (cost.exit_code != 0 || total <= first_byte) return std::nullopt;
  return PathProbe{static_cast<double>(options.bulk_bytes) / (total - first_byte), connect,
                   tls > 0 ? tls - connect : 0};
}

// The path's own time per request: the installation's requests in the same
// order, fetched by curl into /dev/null on a connection opened beforehand,
// each from sending the request to the last byte of the body (connection
// set-ups excluded: time_total − time_pretransfer). Median of three passes.
std::optional<double> probe_requests(const ThroughputOptions& options, const PackPlan& plan) {
  std::vector<std::string> curl = {
      "curl",      "--silent", "--show-error", "--fail",
      "--noproxy", "*",        "-w",           "%{time_pretransfer} %{time_total}\\n"};
  if (!options.ca_file.empty()) {
    curl.push_back("--cacert");
    curl.push_back(options.ca_file.string());
  }
  auto fetch = [&](const std::string& url) { curl.insert(curl.end(), {"-o", "/dev/null", url}); };
  fetch(options.server + std::string(catalog_path));
  fetch(plan.fabric_profile_url);
  fetch(plan.entry.mrpack_url);
  for (const IndexFile& mod : plan.mods) fetch(mod.downloads.front());
  std::vector<double> passes;
  for (int pass = 0; pass < 3; ++pass) {
    ProcessCost cost = run_measured(curl, true);
    if (cost.exit_code != 0) return std::nullopt;
    std::istringstream lines(cost.output);
    double pretransfer = 0, total = 0, sum = 0;
    lines >> pretransfer >> total;  // the catalog, which opens the connection
    std::size_t count = 0;
    while (lines >> pretransfer >> total) {
      sum += total - pretransfer;
      ++count;
    }
    if (count != plan.requests()) return std::nullopt;
    passes.push_back(sum / static_cast<double>(count));
  }
  return median(passes);
}

}  // namespace

int run_throughput(const ThroughputOptions& options) {
  std::filesystem::path scratch = options.work / "plan";
  auto plan = plan_pack(options.server, options.ca_file, scratch);
  if (!plan) {
    std::fprintf(stderr, "%s: %s\n", options.label.c_str(), plan.error().whole_chain().c_str());
    return 1;
  }
  std::optional<PathProbe> path;
  std::optional<double> path_per_request;
  if (options.rtt_ms > 0) {
    path = probe_path(options);
    path_per_request = options.path_per_request_ms ? std::optional(*options.path_per_request_ms / 1000)
                                                   : probe_requests(options, *plan);
  }

  std::filesystem::path catalog = options.work / "catalog.json";
  if (auto written = write_file(catalog, plan->catalog_bytes); !written) {
    std::fprintf(stderr, "%s\n", written.error().whole_chain().c_str());
    return 1;
  }
  ConnectionCounter counter(options);
  std::filesystem::path run_folder = options.work / "run";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  Side installer, reference;
  std::vector<double> fetch_walls;
  std::uint64_t bytes = 0;
  std::printf("\n== %s: %zu mods, %zu requests, %d runs each ==\n", options.label.c_str(), plan->mods.size(),
              plan->requests(), options.runs);
  std::fflush(stdout);

  auto run_installer = [&]() -> bool {
    clear(run_folder);
    std::filesystem::path appdata = run_folder / "appdata";
    std::filesystem::create_directories(appdata / ".minecraft");
    FILE* file = std::fopen((appdata / ".minecraft" / "launcher_profiles.json").c_str(), "w");
    std::fputs(launcher_profiles, file);
    std::fclose(file);
    if (!wait_for_no_launcher()) return false;
    std::vector<std::string> argv = {self,        "install-once",   "--server",  options.server,
                                     "--catalog", catalog.string(), "--appdata", appdata.string()};
    if (!options.ca_file.empty()) argv.insert(argv.end(), {"--ca", options.ca_file.string()});
    auto before = counter.now();
    ProcessCost process = run_measured(argv, true, false);
    auto after = counter.now();
    InstallRunResult result = InstallRunResult::from_line(process.output);
    if (process.exit_code != 0 || !result.failure.empty()) {
      std::fprintf(stderr, "installer run failed (exit %d): %s\n", process.exit_code, result.failure.c_str());
      return false;
    }
    Run run{result.wall_s, result.cpu_s, result.peak_rss_kib, counter.between(before, after)};
    installer.runs.push_back(run);
    std::printf("  %s  (%llu events, %llu progress)\n", format_run("installer", run, bytes).c_str(),
                static_cast<unsigned long long>(result.events),
                static_cast<unsigned long long>(result.progress_events));
    std::fflush(stdout);
    return true;
  };
  auto run_reference_once = [&]() -> bool {
    clear(run_folder);
    auto before = counter.now();
    ReferenceRun result = run_reference(*plan, run_folder / "reference", options.ca_file);
    auto after = counter.now();
    if (!result.failure.empty()) {
      std::fprintf(stderr, "reference run failed: %s\n", result.failure.c_str());
      return false;
    }
    bytes = result.bytes;
    Run run{result.cost.wall_s, result.cost.cpu_s, result.cost.peak_rss_kib, counter.between(before, after)};
    reference.runs.push_back(run);
    fetch_walls.push_back(result.fetch_wall_s);
    std::printf("  %s  (curl %.3f s, digests %.3f s)\n", format_run("reference", run, bytes).c_str(),
                result.fetch_wall_s, run.wall_s - result.fetch_wall_s);
    std::fflush(stdout);
    return true;
  };

  // A first reference run learns the byte count; it is not counted.
  if (!run_reference_once()) return 1;
  reference.runs.clear();
  fetch_walls.clear();
  std::printf("  (warm-up above; %.1f MiB per installation)\n", bytes / mib);
  for (int round = 0; round < options.runs; ++round) {
    bool installer_first = round % 2 == 0;
    if (!(installer_first ? run_installer() : run_reference_once())) return 1;
    if (!(installer_first ? run_reference_once() : run_installer())) return 1;
  }
  clear(run_folder);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);

  double ratio = installer.wall() / reference.wall();
  std::printf("  median     %8s %10s %14s %15s %12s\n", "wall s", "CPU s", "peak RSS MiB", "MiB/s",
              "connections");
  for (auto [who, side] : {std::pair{"installer", &installer}, std::pair{"reference", &reference}}) {
    auto connections = side->connections();
    char count[32] = "n/a";
    if (connections) std::snprintf(count, sizeof count, "%.0f", *connections);
    std::printf("  %-10s %8.3f %10.3f %14.1f %15.1f %12s\n", who, side->wall(), side->cpu(), side->rss_mib(),
                bytes / mib / side->wall(), count);
  }
  std::printf("  throughput ratio installer/reference: %.3f (target <= %.2f) %s\n", ratio, ratio_target,
              verdict(ratio <= ratio_target));
  std::printf("  (of the reference's median, curl alone: %.3f s; installer/curl alone: %.3f)\n",
              median(fetch_walls), installer.wall() / median(fetch_walls));
  if (options.rss_target_mib) {
    std::printf("  installer peak RSS: %.1f MiB (target < %.0f MiB) %s\n", installer.rss_mib(),
                *options.rss_target_mib, verdict(installer.rss_mib() < *options.rss_target_mib));
  }
  if (options.rtt_ms > 0) {
    double requests = static_cast<double>(plan->requests());
    double per_request = installer.wall() / requests;
    std::printf("  per request: installer %.2f ms, reference %.2f ms\n", per_request * 1000,
                reference.wall() / requests * 1000);
    if (path_per_request) {
      std::printf(
          "  one RTT + transfer, as the path delivers it (curl to /dev/null, warm connection, no set-up%s): "
          "%.2f ms\n"
          "  installer / (RTT + transfer): %.3f (target <= %.1f) %s\n",
          options.path_per_request_ms ? ", from the earlier run" : "", *path_per_request * 1000,
          per_request / *path_per_request, latency_target,
          verdict(per_request / *path_per_request <= latency_target));
    }
    if (path) {
      double model = options.rtt_ms / 1000 + bytes / path->bandwidth / requests;
      std::printf(
          "  path: RTT %.0f ms, bulk bandwidth %.1f MiB/s (warm connection); set-up of one connection:"
          " TCP %.1f ms, TLS %.1f ms more\n"
          "  RTT + size / bulk bandwidth: %.2f ms; installer / that: %.3f (for comparison)\n",
          options.rtt_ms, path->bandwidth / mib, path->tcp_set_up_s * 1000, path->tls_set_up_s * 1000,
          model * 1000, per_request / model);
    }
    auto connections = installer.connections();
    if (connections) {
      std::printf("  installer connection set-ups per run: %.0f (target <= 1) %s\n", *connections,
                  verdict(*connections <= 1));
    }
  }
  std::printf(
      "RESULT label=\"%s\" ratio=%.3f installer_wall=%.4f reference_wall=%.4f installer_cpu=%.4f "
      "reference_cpu=%.4f installer_rss_mib=%.1f reference_rss_mib=%.1f mib=%.2f path_per_request_ms=%.3f\n",
      options.label.c_str(), ratio, installer.wall(), reference.wall(), installer.cpu(), reference.cpu(),
      installer.rss_mib(), reference.rss_mib(), bytes / mib,
      path_per_request ? *path_per_request * 1000 : 0.0);
  std::fflush(stdout);
  return 0;
}

}  // namespace varnel::bench
