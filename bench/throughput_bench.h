#pragma once
// Installer against reference on one pack, both timed as whole processes
// from start to exit: pairs of runs in alternating order, each pair's ratio,
// and the median and spread of those ratios beside the targets. On loopback
// each pair also measures the machine's physical limits (transfer, disk
// write, digests) and the installer is set against their sum. With a delay
// link in the path it prints the time per request against one round trip
// plus transfer time instead, and the connections opened.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnel::bench {

struct ThroughputOptions {
  std::string server;  // base address of the content server
  std::string label;
  int runs = 5;  // pairs
  // varnel_bench_install; default: beside this program.
  std::filesystem::path installer_program;
  std::filesystem::path work;     // emptied between runs
  std::filesystem::path ca_file;  // HTTPS with a test certificate
  std::optional<double> rss_target_mib;
  // The latency scenario: the delay link's counts file and its round trip.
  std::filesystem::path link_counts;
  double rtt_ms = 0;
  // The path's own time per request, when measured in an earlier run with a
  // well-behaved server on the same path; else probed with curl.
  std::optional<double> path_per_request_ms;
  std::uint64_t bulk_bytes = 64ull << 20;
};

// Returns the process exit code: 0 when every run succeeded (targets missed
// or not), 1 when a run failed.
int run_throughput(const ThroughputOptions& options);

}  // namespace varnel::bench
