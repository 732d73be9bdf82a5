/*
 * Fetches a plan's files with a single curl process, digests them with openssl, flushes the file
 * system and compares the digests with the plan. The order is fixed, since each step works on
 * files or output left by an earlier one. The cost of each process is added to one total. A tool
 * that fails ends the run early with the byte counts still zero, while a digest that differs sets
 * `failure` and the counts are still filled in.
 */
#include "reference_download.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/digest.h"

namespace varnel::bench {
namespace {

// "HEX *FILE" lines (openssl dgst -r) in the order the files were given.
std::vector<std::string> digests_in(const std::string& output) {
  std::vector<std::string> digests;
  std::istringstream lines(output);
  // Cutting at the first space turns "ab12 *mod.jar" into "ab12"; a line without a space is kept
  // whole, because `find` then returns npos.
  std::string line;
  while (std::getline(lines, line)) digests.push_back(line.substr(0, line.find(' ')));
  return digests;
}

}  // namespace

ReferenceRun run_reference(const PackPlan& plan, const std::filesystem::path& folder,
                           const std::filesystem::path& ca_file) {
  ReferenceRun run;
  std::filesystem::create_directories(folder / "mods");
  std::filesystem::path pack = folder / "pack.mrpack";
  std::vector<std::filesystem::path> mods;
  // Names come from the position, so index 0 becomes mod-00001.jar, and the same index later ties
  // a file to its digest and its plan entry.
  for (std::size_t i = 0; i < plan.mods.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mod-%05zu.jar", i + 1);
    mods.push_back(folder / "mods" / name);
  }

  // One invocation, so curl keeps its connection from one file to the next.
  std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail", "--noproxy", "*"};
  if (!ca_file.empty()) {
    curl.push_back("--cacert");
    curl.push_back(ca_file.string());
  }
  auto fetch = [&](const std::string& url, const std::filesystem::path& file) {
    curl.push_back("-o");
    curl.push_back(file.string());
    curl.push_back(url);
  };
  fetch(plan.fabric_profile_url, folder / "fabric-profile.json");
  fetch(plan.entry.mrpack_url, pack);
  for (std::size_t i = 0; i < mods.size(); ++i) fetch(plan.mods[i].downloads.front(), mods[i]);
  run.cost = run_measured(curl, false);
  // Read before the `+=` lines below add the other processes to `cost`.
  run.fetch_wall_s = run.cost.wall_s;
  if (run.cost.exit_code != 0) {
    run.failure = "curl exited with " + std::to_string(run.cost.exit_code);
    return run;
  }

  ProcessCost sha1 = run_measured({"openssl", "dgst", "-sha1", "-r", pack.string()}, true);
  run.cost += sha1;
  std::vector<std::string> dgst_sha512 = {"openssl", "dgst", "-sha512", "-r"};
  for (const auto& mod : mods) dgst_sha512.push_back(mod.string());
  // Without file arguments openssl would read standard input, so a plan without mods gets an empty
  // successful result.
  ProcessCost sha512 =
      mods.empty() ? ProcessCost{.exit_code = 0, .output = {}} : run_measured(dgst_sha512, true);
  run.cost += sha512;
  if (sha1.exit_code != 0 || sha512.exit_code != 0) {
    run.failure = "a digest tool failed";
    return run;
  }

  // The installer finishes only once what it wrote is durable; the
  // reference does the same, for the whole file system at once.
  ProcessCost settle = run_measured({"sync", "-f", folder.string()}, false);
  run.cost += settle;
  run.sync_wall_s = settle.wall_s;
  if (settle.exit_code != 0) {
    run.failure = "sync -f failed";
    return run;
  }

  auto pack_digest = digests_in(sha1.output);
  if (pack_digest.size() != 1 || !digests_match(pack_digest[0], plan.entry.mrpack_sha1)) {
    run.failure = "the pack's SHA-1 differs";
  }
  auto mod_digests = digests_in(sha512.output);
  // openssl prints digests in argument order, so the index finds the right mod; a missing line
  // counts as a difference.
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (i >= mod_digests.size() || !digests_match(mod_digests[i], plan.mods[i].hashes.sha512)) {
      run.failure = "the SHA-512 of " + plan.mods[i].path + " differs";
      break;
    }
  }
  std::error_code ignored;
  // The walk counts whatever is in the folder, so it should be empty at the start.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    run.file_sizes.push_back(entry.file_size(ignored));
    run.bytes += run.file_sizes.back();
  }
  run.pack_bytes = std::filesystem::file_size(pack, ignored);
  for (const auto& mod : mods) run.mod_bytes += std::filesystem::file_size(mod, ignored);
  return run;
}

}  // namespace varnel::bench
