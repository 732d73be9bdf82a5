#pragma once
// The physical limit an installation is compared with: one curl process
// fetching the same files over reused connections, then the system's digest
// tools over what it wrote.

#include <cstdint>
#include <filesystem>

#include "measured_process.h"
#include "pack_plan.h"

namespace varnel::bench {

struct ReferenceRun {
  ProcessCost cost;         // curl, sha1sum and sha512sum together
  double fetch_wall_s = 0;  // curl alone
  // Bytes of every file fetched.
  std::uint64_t bytes = 0;
  // Empty on success; else what went wrong (a failed tool, a wrong digest).
  std::string failure;
};

// Fetches every file of `plan` into `folder` (created, left in place) and
// checks the pack's SHA-1 and every mod's SHA-512.
ReferenceRun run_reference(const PackPlan& plan, const std::filesystem::path& folder,
                           const std::filesystem::path& ca_file);

}  // namespace varnel::bench
