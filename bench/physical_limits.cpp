#include "physical_limits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>

#include "measured_process.h"
#include "platform/sha_digest.h"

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

// Wall seconds for one digest over `bytes` bytes held in memory, with the
// installer's own digest code in 64 KiB pieces. Wall time, measured right
// beside the installation it is set against: on a loaded machine both lose
// the same share of the processor, so the ratio stays fair (CPU seconds
// would not: the installer's time is wall time).
double digest_wall_seconds(DigestKind kind, std::uint64_t bytes) {
  std::vector<unsigned char> piece(64 * 1024, 0x5a);
  auto started = std::chrono::steady_clock::now();
  platform::ShaDigest digest(kind);
  for (std::uint64_t left = bytes; left > 0;) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    digest.update(std::span(piece.data(), size));
    left -= size;
  }
  (void)digest.finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
  if (!transfer || !write) return std::nullopt;
  const double sha512 = digest_wall_seconds(DigestKind::sha512, mod_bytes);
  const double sha1 = digest_wall_seconds(DigestKind::sha1, pack_bytes);
  PhysicalLimits limits{.transfer_s = *transfer,
                        .write_s = *write,
                        .digest_s = sha512 + sha1,
                        .sha512_bytes_per_s = sha512 > 0 ? static_cast<double>(mod_bytes) / sha512 : 0,
                        .sha1_bytes_per_s = sha1 > 0 ? static_cast<double>(pack_bytes) / sha1 : 0};
  return limits;
}

}  // namespace varnel::bench
