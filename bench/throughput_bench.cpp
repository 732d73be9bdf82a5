/*
 * Times an installer against a curl and openssl reference on the same pack and prints how they
 * compare. `run_throughput` plans the pack, makes one uncounted reference run, then collects each
 * pair in a `Round`, and the summary is worked out from those rounds at the end. A round trip
 * above zero selects the path mode, which probes the path once before the pairs; otherwise the
 * machine's limits are measured after each pair. Both sides work in the same run folder, which is
 * cleared before each run. The limits depend on file sizes left by the latest reference run, so
 * they must come after it.
 */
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
#include "physical_limits.h"
#include "platform/files.h"
#include "reference_download.h"
#include "statistics.h"

namespace varnel::bench {
namespace {

constexpr double mib = 1024.0 * 1024.0;
// On loopback against the durable reference; over a path with a round
// trip, as before.
constexpr double loopback_ratio_target = 1.0;
// Allows the installer ten percent more wall time than the reference when a round trip is
// configured.
constexpr double path_ratio_target = 1.10;
// Upper bound for the installer's time per request divided by the path's own time per request.
constexpr double latency_target = 1.2;
// Written anew for each installer run, because `clear` removes the folder that holds it.
constexpr const char* launcher_profiles = R"({
  "profiles": {},
  "settings": {"crashAssistance": true, "enableSnapshots": false},
  "version": 3
})";

// One process side of a pair: from start to exit.
struct Run {
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kib = 0;
  // Empty when the count before or after the run could not be read, which is different from a
  // count of zero.
  std::optional<std::uint64_t> connections;
};

// One round: the installer and the reference one after the other (in
// alternating order from round to round), then the physical limits.
struct Round {
  Run installer;
  Run reference;
  double installation_s = 0;          // run_install alone, inside the installer's process
  std::uint64_t progress_events = 0;  // one per piece libcurl handed over
  double fetch_s = 0;                 // the reference's curl alone
  double reference_sync_s = 0;        // the reference's closing sync -f alone
  // Filled in on loopback alone; code that dereferences it must stay under the same condition.
  std::optional<PhysicalLimits> limits;
};

// Works out the figure for each round first and takes the median afterwards, so a ratio keeps its
// pairing. Installer times 2, 3, 4 against reference times 1, 3, 2 give ratios 2, 1, 2 and a
// median of 2, whereas dividing the two medians would give 1.5.
template <class Figure>
Spread spread(const std::vector<Round>& rounds, Figure figure) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(figure(round));
  return Spread::of(values);
}

// Counts connections around `measured`: through the delay link when there is
// one, else by asking the benchmark content server (each question opens one).
class ConnectionCounter {
 public:
  explicit ConnectionCounter(const ThroughputOptions& options) : options_(options) {}
  std::optional<std::uint64_t> now() const {
    if (!options_.link_counts.empty()) return link_connection_attempts(options_.link_counts);
    return server_connections(options_.server, options_.ca_file);
  }
  // Subtracts the connection made by asking. If the server answers 10 before a run and 12 after
  // it, one of the two new connections belongs to a question, so the run opened 1. Reading the
  // link's counts file opens none, so nothing is taken off there. Both values must come from the
  // same counter, which may not restart in between, because the subtraction is unsigned.
  std::optional<std::uint64_t> between(std::optional<std::uint64_t> before,
                                       std::optional<std::uint64_t> after) const {
    if (!before || !after) return std::nullopt;
    std::uint64_t asking = options_.link_counts.empty() ? 1 : 0;
    return *after - *before - asking;
  }

 private:
  // Held by reference, so the options must outlive the counter.
  const ThroughputOptions& options_;
};

// Removes the folder itself as well as its contents, so each caller has to create what it needs
// again. A folder that does not exist yet, as before the first run, is no error.
void clear(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // Dirty pages of the last run must not be written back during the next one.
  ::sync();
}

// The byte count is passed in because a `Run` does not hold it; both sides are given the same one,
// so their MiB/s differ by wall time alone. 100 MiB in 2 s prints as 50.0 MiB/s.
std::string format_run(const Run& run, std::uint64_t bytes) {
  char line[256];
  std::snprintf(line, sizeof line, "%7.3f s wall %7.3f s CPU %7.1f MiB peak %8.1f MiB/s", run.wall_s,
                run.cpu_s, run.peak_rss_kib / 1024.0, bytes / mib / run.wall_s);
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
  // curl prints one line of four times per transfer. The doubled backslash hands curl the two
  // characters \n, which it expands to a line break itself.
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
  // curl matches outputs to addresses in order: the first address takes the `-o` already in the
  // list and the second needs its own, or its body would land in the output parsed below.
  curl.insert(curl.end(), {url, "-o", "/dev/null", url});
  ProcessCost cost = run_measured(curl, true);
  std::istringstream lines(cost.output);
  double connect = 0, tls = 0, first_byte = 0, total = 0, unused = 0;
  // Eight numbers arrive, four per transfer. The first transfer gives the connect and TLS times
  // and its other two are skipped; the second transfer's connect and TLS times are skipped too,
  // and its last two are kept.
  lines >> connect >> tls >> unused >> unused >> unused >> unused >> first_byte >> total;
  // Besides a failed curl, this catches output that did not parse, which leaves both times at 0,
  // and keeps the divisor below positive.
  if (cost.exit_code != 0 || total <= first_byte) return std::nullopt;
  // Bandwidth counts from the first byte to the last, so the wait for the answer is left out: 64
  // MiB with the first byte at 0.01 s and the end at 0.65 s is 100 MiB/s. curl measures both
  // set-up times from the start of the transfer, so TCP is subtracted from TLS: 0.040 s and 0.120
  // s leave 0.080 s for TLS.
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
  // The catalog has to stay first: its line is read separately below and left out of the mean, so
  // that its connection set-up does not count.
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
    // Sums the remaining lines until the output ends; the catalog's figures have already been
    // consumed.
    while (lines >> pretransfer >> total) {
      sum += total - pretransfer;
      ++count;
    }
    // The profile, the pack and one line per mod must add up to `requests()`, so 10 mods need 12
    // lines. A different count would make the mean cover other requests than the installer's
    // figure, so the probe gives up.
    if (count != plan.requests()) return std::nullopt;
    // Each pass contributes its mean time per request, in seconds; the median is then taken over
    // these three means.
    passes.push_back(sum / static_cast<double>(count));
  }
  return median(passes);
}

}  // namespace

int run_throughput(const ThroughputOptions& options) {
  // The scratch folder, the catalog and the run folder are siblings under `work`, so clearing the
  // run folder between runs leaves the other two alone.
  std::filesystem::path scratch = options.work / "plan";
  auto plan = plan_pack(options.server, options.ca_file, scratch);
  if (!plan) {
    std::fprintf(stderr, "%s: %s\n", options.label.c_str(), plan.error().whole_chain().c_str());
    return 1;
  }
  bool over_a_path = options.rtt_ms > 0;
  std::optional<PathProbe> path;
  std::optional<double> path_per_request;
  if (over_a_path) {
    // A failed probe does not end the benchmark: the optional stays empty and the lines that need
    // it are left out of the summary.
    path = probe_path(options);
    // The option is in milliseconds and the probe answers in seconds, so 25 becomes 0.025 and
    // later code can treat both alike.
    path_per_request = options.path_per_request_ms ? std::optional(*options.path_per_request_ms / 1000)
                                                   : probe_requests(options, *plan);
  }

  // Written once and passed to each installer run, so they are all given the same catalog bytes.
  std::filesystem::path catalog = options.work / "catalog.json";
  if (auto written = write_file(catalog, plan->catalog_bytes); !written) {
    std::fprintf(stderr, "%s\n", written.error().whole_chain().c_str());
    return 1;
  }
  ConnectionCounter counter(options);
  std::filesystem::path run_folder = options.work / "run";
  std::filesystem::path installer_program = options.installer_program;
  // Looks beside the running executable through Linux's /proc, so the default does not depend on
  // the working directory.
  if (installer_program.empty()) {
    installer_program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "varnel_bench_install";
  }
  std::vector<Round> rounds;
  // Replaced by each successful reference run; its sizes are the input for measuring the limits.
  ReferenceRun last_reference;
  std::printf("\n== %s: %zu mods, %zu requests, %d pairs ==\n", options.label.c_str(), plan->mods.size(),
              plan->requests(), options.runs);
  std::fflush(stdout);

  // Prepares a fresh application data folder, then measures the installer as a separate process.
  // Clearing, writing the profile and waiting for the launcher all happen before the process
  // starts, so none of it enters the wall time. False means the whole benchmark stops.
  auto run_installer = [&](Round& round) -> bool {
    clear(run_folder);
    std::filesystem::path appdata = run_folder / "appdata";
    std::filesystem::create_directories(appdata / ".minecraft");
    FILE* file = std::fopen((appdata / ".minecraft" / "launcher_profiles.json").c_str(), "w");
    std::fputs(launcher_profiles, file);
    std::fclose(file);
    if (!wait_for_no_launcher()) return false;
    std::vector<std::string> argv = {installer_program.string(), "--server",  options.server,  "--catalog",
                                     catalog.string(),           "--appdata", appdata.string()};
    if (!options.ca_file.empty()) argv.insert(argv.end(), {"--ca", options.ca_file.string()});
    // The two readings enclose nothing but the installer process, so other connections of this
    // program stay out of the difference.
    auto before = counter.now();
    ProcessCost process = run_measured(argv, true);
    auto after = counter.now();
    InstallRunResult result = InstallRunResult::from_line(process.output);
    // Both signs are checked, since a process can report a failure in its output line as well as
    // in its exit code.
    if (process.exit_code != 0 || !result.failure.empty()) {
      std::fprintf(stderr, "installer run failed (exit %d): %s\n", process.exit_code, result.failure.c_str());
      return false;
    }
    round.installer = {process.wall_s, process.cpu_s, process.peak_rss_kib, counter.between(before, after)};
    round.installation_s = result.wall_s;
    round.progress_events = result.progress_events;
    return true;
  };
  // The counterpart of `run_installer`, with the same clearing and the same counting around the
  // run. Its wall and CPU figures come from the accumulated cost of curl, openssl and sync, not
  // from curl alone.
  auto run_reference_once = [&](Round& round) -> bool {
    clear(run_folder);
    auto before = counter.now();
    ReferenceRun result = run_reference(*plan, run_folder / "reference", options.ca_file);
    auto after = counter.now();
    if (!result.failure.empty()) {
      std::fprintf(stderr, "reference run failed: %s\n", result.failure.c_str());
      return false;
    }
    round.reference = {result.cost.wall_s, result.cost.cpu_s, result.cost.peak_rss_kib,
                       counter.between(before, after)};
    round.fetch_s = result.fetch_wall_s;
    round.reference_sync_s = result.sync_wall_s;
    // Moves the result away, so the figures for the round have to be copied out first.
    last_reference = std::move(result);
    return true;
  };

  // A first reference run learns the files' sizes; it is not counted.
  {
    // The round is thrown away, but the run still fills `last_reference`, from which the byte
    // count below is taken.
    Round warm_up;
    if (!run_reference_once(warm_up)) return 1;
  }
  // Fixed here for all later MiB/s figures, including the installer's, although `last_reference`
  // itself keeps changing.
  const std::uint64_t bytes = last_reference.bytes;
  std::printf("  (a reference run for warming up; %.1f MiB per installation)\n", bytes / mib);
  for (int index = 0; index < options.runs; ++index) {
    Round round;
    // Alternating keeps an advantage of going first or second from always falling to the same
    // side. With 5 pairs the installer leads in pairs 1, 3 and 5 and the reference in pairs 2 and
    // 4.
    bool installer_first = index % 2 == 0;
    // This line and the next make opposite choices, so each pair runs both sides exactly once. The
    // first failure ends the program without a RESULT line.
    if (!(installer_first ? run_installer(round) : run_reference_once(round))) return 1;
    if (!(installer_first ? run_reference_once(round) : run_installer(round))) return 1;
    // By now the reference has run in this pair whichever side went first, so the sizes passed on
    // are from this pair. Clearing first removes the last run's files and flushes pending writes
    // before the disk is measured.
    if (!over_a_path) {
      clear(run_folder);
      round.limits =
          measure_limits(*plan, options.ca_file, last_reference.file_sizes, last_reference.pack_bytes,
                         last_reference.mod_bytes, run_folder / "limits");
      if (!round.limits) {
        std::fputs("measuring the physical limits failed\n", stderr);
        return 1;
      }
    }
    std::printf("  pair %d (%s first): installer %s (run_install %.3f s)\n", index + 1,
                installer_first ? "installer" : "reference", format_run(round.installer, bytes).c_str(),
                round.installation_s);
    // The width of 20 with an empty string only indents the line under the installer's.
    std::printf("  %*s reference %s (curl %.3f s, sync -f %.3f s)\n", 20, "",
                format_run(round.reference, bytes).c_str(), round.fetch_s, round.reference_sync_s);
    if (round.limits) {
      std::printf("  %*s limits: transfer %.3f s, write %.3f s, digests %.3f s, floor %.3f s\n", 20, "",
                  round.limits->transfer_s, round.limits->write_s, round.limits->digest_s,
                  round.limits->floor_s());
    }
    std::fflush(stdout);
    rounds.push_back(round);
  }
  clear(run_folder);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);

  auto installer_wall = [](const Round& r) { return r.installer.wall_s; };
  auto reference_wall = [](const Round& r) { return r.reference.wall_s; };
  Spread wall_ratio = spread(rounds, [](const Round& r) { return r.installer.wall_s / r.reference.wall_s; });
  // Against the reference without its closing sync -f, for the record: a
  // reference that never waits for the disk.
  Spread non_durable_ratio = spread(
      rounds, [](const Round& r) { return r.installer.wall_s / (r.reference.wall_s - r.reference_sync_s); });
  Spread cpu_ratio = spread(rounds, [](const Round& r) { return r.installer.cpu_s / r.reference.cpu_s; });
  // The casts keep the fraction: as whole numbers, 30000 / 20000 would give 1 instead of 1.5.
  Spread rss_ratio = spread(rounds, [](const Round& r) {
    return static_cast<double>(r.installer.peak_rss_kib) / static_cast<double>(r.reference.peak_rss_kib);
  });
  Spread installer_rss = spread(rounds, [](const Round& r) { return r.installer.peak_rss_kib / 1024.0; });
  Spread reference_rss = spread(rounds, [](const Round& r) { return r.reference.peak_rss_kib / 1024.0; });

  std::printf("  whole processes, start to exit; median (lowest–highest) of %zu pairs:\n", rounds.size());
  std::printf("    installer  wall %s s  CPU %s s  peak RSS %s MiB  %.1f MiB/s\n",
              spread(rounds, installer_wall).text("%.3f").c_str(),
              spread(rounds, [](const Round& r) { return r.installer.cpu_s; }).text("%.3f").c_str(),
              installer_rss.text("%.1f").c_str(), bytes / mib / spread(rounds, installer_wall).median);
  std::printf("    reference  wall %s s  CPU %s s  peak RSS %s MiB  %.1f MiB/s (curl alone %s s)\n",
              spread(rounds, reference_wall).text("%.3f").c_str(),
              spread(rounds, [](const Round& r) { return r.reference.cpu_s; }).text("%.3f").c_str(),
              reference_rss.text("%.1f").c_str(), bytes / mib / spread(rounds, reference_wall).median,
              spread(rounds, [](const Round& r) { return r.fetch_s; }).text("%.3f").c_str());
  std::printf("    (run_install alone, inside the installer's process: %s s)\n",
              spread(rounds, [](const Round& r) { return r.installation_s; }).text("%.3f").c_str());
  // Uses the last round's event count, so `runs` must be at least 1. 100 MiB in 6400 events is
  // 16.0 KiB each; zero events print 0.0 instead of dividing by zero.
  std::printf("  pieces written: %llu progress events per installation, %.1f KiB each on average\n",
              static_cast<unsigned long long>(rounds.back().progress_events),
              rounds.back().progress_events ? bytes / 1024.0 / rounds.back().progress_events : 0.0);
  const double ratio_target = over_a_path ? path_ratio_target : loopback_ratio_target;
  std::printf(
      "  paired ratio installer/durable reference: wall %s (target <= %.2f) %s; CPU %s; peak RSS %s\n"
      "  (against the reference without its sync -f, not durable: wall %s)\n",
      wall_ratio.text("%.3f").c_str(), ratio_target, verdict(wall_ratio.median <= ratio_target),
      cpu_ratio.text("%.3f").c_str(), rss_ratio.text("%.2f").c_str(), non_durable_ratio.text("%.3f").c_str());
  // Shows the first pair's counts, not a median. The line is left out when the installer's count
  // is unknown, while an unknown reference count prints as 0.
  if (auto connections = rounds.front().installer.connections) {
    std::printf("  connections per run: installer %llu, reference %llu\n",
                static_cast<unsigned long long>(*connections),
                static_cast<unsigned long long>(rounds.front().reference.connections.value_or(0)));
  }
  // Prints the median but judges the highest run, so a single run over the limit misses the
  // target: 30, 31 and 41 MiB against a target of 40 print 31.0 and MISSED.
  if (options.rss_target_mib) {
    std::printf("  installer peak RSS: %.1f MiB (target < %.0f MiB) %s\n", installer_rss.median,
                *options.rss_target_mib, verdict(installer_rss.high < *options.rss_target_mib));
  }

  // Declared outside the loopback branch because the RESULT line prints them in both modes; over a
  // path they keep their zeros.
  Spread floor, floor_ratio, reference_floor_ratio, transfer, write, digests;
  if (!over_a_path) {
    // Dereferencing `limits` holds here because a loopback round without them has already ended
    // the program.
    transfer = spread(rounds, [](const Round& r) { return r.limits->transfer_s; });
    write = spread(rounds, [](const Round& r) { return r.limits->write_s; });
    digests = spread(rounds, [](const Round& r) { return r.limits->digest_s; });
    floor = spread(rounds, [](const Round& r) { return r.limits->floor_s(); });
    // The floor adds up transfer, write and digest times as if done one after another, so a
    // program that overlaps them can come out below 1.
    floor_ratio = spread(rounds, [](const Round& r) { return r.installer.wall_s / r.limits->floor_s(); });
    reference_floor_ratio =
        spread(rounds, [](const Round& r) { return r.reference.wall_s / r.limits->floor_s(); });
    // The digest speeds are quoted from the last round, while the times printed beside them are
    // medians over the rounds.
    const PhysicalLimits& last = *rounds.back().limits;
    std::printf("  physical limits of this machine, each alone (median, lowest–highest):\n");
    std::printf(
        "    loopback transfer (curl into /dev/null, sum of time_total): %s s = %.0f %% of the installer's "
        "wall\n",
        transfer.text("%.3f").c_str(), transfer.median / spread(rounds, installer_wall).median * 100);
    std::printf("    disk write (write(2) from memory, 1 MiB pieces, faster of two): %s s = %.0f %%\n",
                write.text("%.3f").c_str(), write.median / spread(rounds, installer_wall).median * 100);
    std::printf(
        "    digests (timed beside each run: SHA-512 %.0f MiB/s, SHA-1 %.0f MiB/s wall): %s s = %.0f %%\n",
        last.sha512_bytes_per_s / mib, last.sha1_bytes_per_s / mib, digests.text("%.3f").c_str(),
        digests.median / spread(rounds, installer_wall).median * 100);
    std::printf("    single-thread floor (their sum):                             %s s\n",
                floor.text("%.3f").c_str());
    std::printf("  paired ratio to the floor: installer %s, reference %s\n", floor_ratio.text("%.2f").c_str(),
                reference_floor_ratio.text("%.2f").c_str());
  }

  // Stays at zero on loopback, and also over a path whose time per request could not be probed.
  Spread per_request_ratio;
  if (over_a_path) {
    // The divisor is the plan's request count for both sides, so their times per request can be
    // compared directly.
    double requests = static_cast<double>(plan->requests());
    std::printf("  per request: installer %s ms, reference %s ms\n",
                spread(rounds, [&](const Round& r) { return r.installer.wall_s / requests * 1000; })
                    .text("%.2f")
                    .c_str(),
                spread(rounds, [&](const Round& r) { return r.reference.wall_s / requests * 1000; })
                    .text("%.2f")
                    .c_str());
    if (path_per_request) {
      // Divides the wall time by the requests, then by the path's own time: 2.2 s over 100
      // requests is 22 ms, and against 20 ms on the path that gives 1.1, within the target. The
      // waiting share below is separate: 100 requests at a 50 ms round trip are 5 s, which is 50 %
      // of a 10 s run.
      per_request_ratio =
          spread(rounds, [&](const Round& r) { return r.installer.wall_s / requests / *path_per_request; });
      std::printf(
          "  one RTT + transfer, as the path delivers it (curl to /dev/null, warm connection, no set-up%s): "
          "%.2f ms\n"
          "  installer / (RTT + transfer), per run: %s (target <= %.1f) %s\n"
          "  waiting: %.0f %% of the installer's time is one round trip per request\n",
          options.path_per_request_ms ? ", from the earlier run" : "", *path_per_request * 1000,
          per_request_ratio.text("%.3f").c_str(), latency_target,
          verdict(per_request_ratio.median <= latency_target),
          requests * options.rtt_ms / 1000 / spread(rounds, installer_wall).median * 100);
    }
    if (path) {
      // Estimates one request as a round trip plus the average size at bulk speed. With 50 ms, 100
      // MiB in 100 requests and 100 MiB/s, that is 50 + 10 = 60 ms.
      double model = options.rtt_ms / 1000 + bytes / path->bandwidth / requests;
      std::printf(
          "  path: RTT %.0f ms, bulk bandwidth %.1f MiB/s (warm connection); set-up of one connection:"
          " TCP %.1f ms, TLS %.1f ms more\n"
          "  RTT + size / bulk bandwidth: %.2f ms; installer / that: %.3f (for comparison)\n",
          options.rtt_ms, path->bandwidth / mib, path->tcp_set_up_s * 1000, path->tls_set_up_s * 1000,
          model * 1000, spread(rounds, installer_wall).median / requests / model);
    }
    // Judges the first pair alone; later pairs do not change the verdict.
    if (auto connections = rounds.front().installer.connections) {
      std::printf("  installer connection set-ups per run: %llu (target <= 1) %s\n",
                  static_cast<unsigned long long>(*connections), verdict(*connections <= 1));
    }
  }
  // Printed once, after all pairs have succeeded, with the same keys in both modes; figures that
  // do not apply to a mode are zero. Values made by `text` contain spaces, as in "1.00
  // (0.98–1.05)", so a reader cannot split the line at spaces alone.
  std::printf(
      "RESULT label=\"%s\" pairs=%zu mib=%.2f installer_wall=%s reference_wall=%s ratio=%s "
      "non_durable_ratio=%s cpu_ratio=%s "
      "installer_cpu=%.4f reference_cpu=%.4f installer_rss_mib=%.1f reference_rss_mib=%.1f "
      "installation_s=%.4f fetch_s=%.4f transfer_s=%.4f write_s=%.4f digest_s=%.4f floor_s=%.4f "
      "floor_ratio=%s "
      "reference_floor_ratio=%s per_request_ratio=%s path_per_request_ms=%.3f\n",
      options.label.c_str(), rounds.size(), bytes / mib, spread(rounds, installer_wall).text("%.4f").c_str(),
      spread(rounds, reference_wall).text("%.4f").c_str(), wall_ratio.text("%.3f").c_str(),
      non_durable_ratio.text("%.3f").c_str(), cpu_ratio.text("%.3f").c_str(),
      spread(rounds, [](const Round& r) { return r.installer.cpu_s; }).median,
      spread(rounds, [](const Round& r) { return r.reference.cpu_s; }).median, installer_rss.median,
      reference_rss.median, spread(rounds, [](const Round& r) { return r.installation_s; }).median,
      spread(rounds, [](const Round& r) { return r.fetch_s; }).median, transfer.median, write.median,
      digests.median, floor.median, floor_ratio.text("%.3f").c_str(),
      reference_floor_ratio.text("%.3f").c_str(), per_request_ratio.text("%.3f").c_str(),
      path_per_request ? *path_per_request * 1000 : 0.0);
  std::fflush(stdout);
  return 0;
}

}  // namespace varnel::bench
