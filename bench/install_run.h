#pragma once
// One installation in a process of its own (varnel_bench_install), as the
// benchmark times it from start to exit like the reference's processes. The
// process also reports what the installation alone took, from building the
// network client to the end of `run_install`.

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel::bench {

struct InstallRunRequest {
  std::string base_url;  // content server and Fabric metadata service
  // The catalog as the startup worker fetched it, so that the measured
  // process opens no connection besides the installation's.
  std::filesystem::path catalog_file;
  std::filesystem::path appdata;
  std::filesystem::path ca_file;  // empty unless HTTPS with a test certificate
};

struct InstallRunResult {
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kib = 0;
  std::uint64_t events = 0;
  std::uint64_t progress_events = 0;
  std::string failure;  // empty when the installation finished

  std::string to_line() const;
  // Nothing in `failure` and zero figures when `line` is not one of ours.
  static InstallRunResult from_line(const std::string& line);
};

// Builds a fresh network client and runs the whole installation of the
// catalog's preselected entry, draining its events as a window's frames would.
InstallRunResult run_one_installation(const InstallRunRequest& request);

}  // namespace varnel::bench
