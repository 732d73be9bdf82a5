#pragma once
// The physical limits of one installation on this machine, each measured
// alone: moving the bytes over the connection, writing them to disk and
// computing their digests. A single-threaded installation that does these
// one after another cannot take less than their sum.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pack_plan.h"

namespace varnel::bench {

struct PhysicalLimits {
  double transfer_s = 0;  // every request into /dev/null, one connection
  double write_s = 0;     // the same files written from memory
  double digest_s = 0;    // SHA-1 of the pack and SHA-512 of the mods, wall time in this process
  double sha512_bytes_per_s = 0;
  double sha1_bytes_per_s = 0;
  double floor_s() const { return transfer_s + write_s + digest_s; }
};

// Measures each limit once. `file_sizes` are the sizes of every file an
// installation writes; `folder` is emptied and used for the writes.
std::optional<PhysicalLimits> measure_limits(const PackPlan& plan, const std::filesystem::path& ca_file,
                                             const std::vector<std::uint64_t>& file_sizes,
                                             std::uint64_t pack_bytes, std::uint64_t mod_bytes,
                                             const std::filesystem::path& folder);

}  // namespace varnel::bench
