#include "physical_limits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "measured_process.h"

namespace varnel::bench {
namespace {

// The sum of curl's time_total over every request: the transfers alone,
// without curl's own start and end.
std::optional<double> transfer_seconds(const PackPlan& plan, const std::filesystem::path& ca_file) {
  std::vector<std::string> curl = {"curl",      "--silent", "--show-error", "--fail",
                                   "--noproxy", "*",        "-w",           "%{time_total}\\n"};
  if (!ca_file.empty()) curl.insert(curl.end(), {"--cacert", ca_file.string()});
  for (const std::string& url : plan.urls()) curl.insert(curl.end(), {"-o", "/dev/null", url});
  ProcessCost cost = run_measured(curl, true, false);
  if (cost.exit_code != 0) return std::nullopt;
  std::istringstream lines(cost.output);
  double total = 0, each = 0;
  std::size_t count = 0;
  while (lines >> each) {
    total += each;
    ++count;
  }
  if (count != plan.requests()) return std::nullopt;
  return total;
}

// Fresh files of the given sizes written from memory in 1 MiB pieces, as
// fast as write(2) takes them (no flush to the device: neither the
// installer nor the reference waits for one).
std::optional<double> write_seconds(const std::vector<std::uint64_t>& sizes,
                                    const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  ::sync();
  std::vector<char> piece(1 << 20, 'v');
  auto started = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string file = (folder / ("file-" + std::to_string(i))).string();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    for (std::uint64_t left = sizes[i]; left > 0;) {
      ssize_t written = ::write(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
      if (written <= 0) {
        ::close(fd);
        return std::nullopt;
      }
      left -= static_cast<std::uint64_t>(written);
    }
    ::close(fd);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::filesystem::remove_all(folder, ignored);
  return seconds;
}

// Bytes per second of CPU time for one digest, from `openssl speed` on
// 64 KiB blocks (its own figure counts CPU time, so another program's load
// on the machine does not lower it).
std::optional<double> digest_rate(const char* algorithm) {
  ProcessCost cost = run_measured(
      {"openssl", "speed", "-mr", "-seconds", "1", "-bytes", "65536", "-evp", algorithm}, true, false, true);
  if (cost.exit_code != 0) return std::nullopt;
  std::istringstream lines(cost.output);
  for (std::string line; std::getline(lines, line);) {
    // "+F:<n>:<algorithm>:<bytes per second>"
    if (!line.starts_with("+F:")) continue;
    auto colon = line.rfind(':');
    return std::stod(line.substr(colon + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<PhysicalLimits> measure_limits(const PackPlan& plan, const std::filesystem::path& ca_file,
                                             const std::vector<std::uint64_t>& file_sizes,
                                             std::uint64_t pack_bytes, std::uint64_t mod_bytes,
                                             const std::filesystem::path& folder) {
  auto transfer = transfer_seconds(plan, ca_file);
  // The faster of two passes: right after the files of a run have been
  // removed, the first pass sometimes waits for the file system to free
  // their blocks.
  auto write = write_seconds(file_sizes, folder);
  auto second = write_seconds(file_sizes, folder);
  if (write && second) write = std::min(*write, *second);
  auto sha512 = digest_rate("sha512");
  auto sha1 = digest_rate("sha1");
  if (!transfer || !write || !sha512 || !sha1) return std::nullopt;
  PhysicalLimits limits{
      .transfer_s = *transfer,
      .write_s = *write,
      .digest_s = static_cast<double>(mod_bytes) / *sha512 + static_cast<double>(pack_bytes) / *sha1,
      .sha512_bytes_per_s = *sha512,
      .sha1_bytes_per_s = *sha1};
  return limits;
}

}  // namespace varnel::bench
