#pragma once
// What an installation is compared with: one curl process fetching the same
// files over one reused connection, then the fastest digest tool of the
// system (openssl dgst, with libcrypto's SHA code) over what it wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "measured_process.h"
#include "pack_plan.h"

namespace varnel::bench {

struct ReferenceRun {
  ProcessCost cost;         // curl, both openssl processes and sync -f together
  double fetch_wall_s = 0;  // curl alone
  // The closing `sync -f` of the folder alone: what putting the files on
  // the disk costs, which the installer waits for before it finishes.
  double sync_wall_s = 0;
  // Bytes of every file fetched, and the size of each.
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> file_sizes;
  std::uint64_t pack_bytes = 0;  // hashed with SHA-1
  std::uint64_t mod_bytes = 0;   // hashed with SHA-512
  // Empty on success; else what went wrong (a failed tool, a wrong digest).
  std::string failure;
};

// Fetches every file of `plan` into `folder` (created, left in place),
// checks the pack's SHA-1 and every mod's SHA-512, then waits until the
// folder's file system has everything on the disk (`sync -f`).
ReferenceRun run_reference(const PackPlan& plan, const std::filesystem::path& folder,
                           const std::filesystem::path& ca_file);

}  // namespace varnel::bench
