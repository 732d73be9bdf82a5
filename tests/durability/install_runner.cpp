// One installation without a window, as the install worker runs it, for the
// crash and full-disk tests: a separate process that the test can kill, or
// run with a limit on the size of the files it writes.
//
//   varnel_install_runner --server URL --appdata DIR [--mc-version VERSION]
//                         [--stop-at N] [--power-loss-at N]
//                         [--power-loss-after-run 1] [--file-size-limit BYTES]
//                         [--swap-at N --swap staging|state --outside DIR
//                          [--move-to DIR] [--links symbolic|hard]]
//                         [--hold-at POINT --until FILE] [--unprivileged]
//
// The catalog's entry for VERSION (by default its recommended one) is
// installed from the content server at URL (which also stands in for the
// Fabric metadata service) into the Minecraft folder DIR/.minecraft. With --stop-at the process kills itself
// (SIGKILL) when it reaches the N-th fault point of the file layer. With
// --power-loss-at it first does to DIR what a power loss at that moment
// may do: every file whose content was not flushed since it last changed is
// emptied, as a file system that stored its name but not yet its data
// leaves it (the worst a loss can do to a file; what was flushed, or never
// changed, stays). --power-loss-after-run does the same once the run has
// ended, as a loss in the moments after "Done!" would. With --swap-at the
// run goes on after its N-th fault point (0: before it starts), but there
// the staging folder (or the whole state folder) is moved aside and a
// symbolic link to DIR put at its name, as someone who wants the installer
// to work on DIR would do; with --move-to the folder moves there instead
// (another folder of the same file system), and with --links a link of
// that kind is put at each file of the installer's own as well (the
// record, the note, the version profile, the lock and the log), leading to
// the file of the same name in the --outside DIR. With --hold-at the run stops the first time it
// reaches the fault point named POINT, prints "held at POINT", and goes on
// once FILE exists, so that a test can start another run meanwhile. With
// --unprivileged a process of root runs the installation as the user
// nobody, whom a folder's permissions stop as they stop a player. It
// prints "finished" or "failed: " and the message, then "fault points: " and
// how many were reached; the exit code is 0 when the installation finished,
// 1 when it failed, 2 when the run could not be set up.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/catalog.h"
#include "http/http_net_client.h"
#include "install/fabric_profile.h"
#include "install/pipeline.h"
#include "platform/files.h"

namespace {

using namespace varnel;

long long fault_points_reached = 0;
long long stop_at = 0;
long long swap_at = -1;
std::filesystem::path swapped;
std::filesystem::path outside;
std::filesystem::path moved_to;
std::string link_kind;
// The installer's own files, at which --links puts links.
std::vector<std::filesystem::path> own_files;
bool power_loss = false;
std::filesystem::path appdata;

// A file's content as the disk may hold it: known by its inode, unchanged
// while its size and modification time are.
struct Content {
  off_t size;
  std::int64_t modified_ns;
  friend bool operator==(const Content&, const Content&) = default;
};
// Inode → the content of it that has reached the disk.
std::map<ino_t, Content> durable;

std::optional<std::pair<ino_t, Content>> content_of(const std::filesystem::path& file) {
  struct stat found {};
  if (::lstat(file.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return std::nullopt;
  return std::pair{found.st_ino, Content{found.st_size, std::int64_t{found.st_mtim.tv_sec} * 1'000'000'000 +
                                                            found.st_mtim.tv_nsec}};
}

template <class Visit>
void each_file(Visit visit) {
  std::error_code error;
  for (const auto& item : std::filesystem::recursive_directory_iterator(appdata, error)) {
    if (auto content = content_of(item.path())) visit(item.path(), *content);
  }
}

void everything_durable() {
  each_file([](const std::filesystem::path&, const std::pair<ino_t, Content>& content) {
    durable[content.first] = content.second;
  });
}

// A folder stands for everything on its volume (syncfs).
void flushed(const std::filesystem::path& file) {
  if (std::filesystem::is_directory(file)) {
    everything_durable();
  } else if (auto content = content_of(file)) {
    durable[content->first] = content->second;
  }
}

void lose_power() {
  each_file([](const std::filesystem::path& file, const std::pair<ino_t, Content>& content) {
    auto kept = durable.find(content.first);
    if (kept == durable.end() || kept->second != content.second) (void)::truncate(file.c_str(), 0);
  });
}

void swap_for_link() {
  std::error_code error;
  std::filesystem::rename(
      swapped, moved_to.empty() ? std::filesystem::path(swapped.string() + ".away") : moved_to, error);
  std::filesystem::create_directory_symlink(outside, swapped, error);
  for (const auto& file : own_files) {
    if (error) break;
    std::filesystem::remove(file, error);
    std::filesystem::create_directories(file.parent_path(), error);
    if (link_kind == "hard") {
      std::filesystem::create_hard_link(outside / file.filename(), file, error);
    } else {
      std::filesystem::create_symlink(outside / file.filename(), file, error);
    }
  }
  std::string line = "swapped " + swapped.filename().string() + " at fault point " + std::to_string(swap_at) +
                     (error ? " (" + error.message() + ")" : "") + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

std::string hold_at;
std::filesystem::path hold_until;

void hold(std::string_view point) {
  std::string line = "held at " + std::string(point) + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
  hold_at.clear();
  while (!std::filesystem::exists(hold_until)) ::usleep(10'000);
}

void reach(std::string_view point) {
  if (!hold_at.empty() && point == hold_at) hold(point);
  ++fault_points_reached;
  if (fault_points_reached == swap_at) swap_for_link();
  if (fault_points_reached != stop_at) return;
  if (power_loss) lose_power();
  std::string line = std::string(power_loss ? "power lost" : "stopped") + " at fault point " +
                     std::to_string(stop_at) + " (" + std::string(point) + ")\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
  ::kill(::getpid(), SIGKILL);
}

int setup_failure(const std::string& what) {
  std::fprintf(stderr, "varnel_install_runner: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (!options.contains("--server") || !options.contains("--appdata")) {
    return setup_failure(
        "usage: --server URL --appdata DIR [--mc-version VERSION] [--stop-at N] [--power-loss-at N] "
        "[--power-loss-after-run 1] [--file-size-limit BYTES] [--swap-at N --swap staging|state --outside "
        "DIR "
        "[--move-to DIR] [--links symbolic|hard]] [--hold-at POINT --until FILE] [--unprivileged]");
  }
  if (options.contains("--hold-at")) {
    hold_at = options["--hold-at"];
    hold_until = options["--until"];
  }
  // Flags without a value stand last.
  if (std::string_view(argv[argc - 1]) == "--unprivileged" && ::geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      return setup_failure("cannot become the user nobody");
    }
  }
  const std::string server = options["--server"];
  appdata = options["--appdata"];
  if (options.contains("--stop-at")) stop_at = std::atoll(options["--stop-at"].c_str());
  const bool power_loss_after_run = options.contains("--power-loss-after-run");
  if (options.contains("--power-loss-at") || power_loss_after_run) {
    if (!power_loss_after_run) stop_at = std::atoll(options["--power-loss-at"].c_str());
    power_loss = true;
    // What is there before the run is on the disk.
    everything_durable();
    set_flush_hook(flushed);
  }
  if (options.contains("--swap-at")) {
    swap_at = std::atoll(options["--swap-at"].c_str());
    const auto state_dir = appdata / "VarnelClient/.varnelclient";
    swapped = options["--swap"] == "state" ? state_dir : state_dir / "staging";
    outside = options["--outside"];
    moved_to = options["--move-to"];
    link_kind = options["--links"];
  }
  set_fault_point_hook(reach);
  auto client = build_http_client({.fabric_meta_url = server});
  if (!client) return setup_failure(client.error().whole_chain());
  auto catalog_bytes = (*client)->fetch_bytes(server + std::string(catalog_path),
                                              SizeLimit::most(catalog_size_limit, "an installer catalog"));
  if (!catalog_bytes) return setup_failure(catalog_bytes.error().whole_chain());
  auto catalog = parse_catalog(*catalog_bytes);
  if (!catalog) return setup_failure(catalog.error().whole_chain());
  std::optional<VersionEntry> entry;
  for (const VersionEntry& candidate : catalog->versions) {
    if (options.contains("--mc-version") ? candidate.mc_version == options["--mc-version"]
                                         : candidate.recommended) {
      entry = candidate;
      break;
    }
  }
  if (!entry) return setup_failure("the catalog has no such entry");
  const InstallPaths paths = derive_paths(appdata / ".minecraft", appdata);
  if (!link_kind.empty()) {
    const std::string id = fabric_version_id(entry->loader_version, entry->mc_version);
    own_files = {paths.state_dir / "installed.json", paths.state_dir / "installing.json",
                 paths.versions_dir / id / (id + ".json"), paths.state_dir / "install.lock",
                 paths.state_dir / "install.log"};
  }

  rlimit unlimited{};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  if (options.contains("--file-size-limit")) {
    // Writes past the limit then fail with EFBIG, as they would with ENOSPC
    // on a full disk, instead of the process being killed by SIGXFSZ. The
    // limit holds for the installation only, not for this report.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit file_size = unlimited;
    file_size.rlim_cur = std::strtoull(options["--file-size-limit"].c_str(), nullptr, 10);
    if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) return setup_failure("setrlimit failed");
  }
  auto [sender, receiver] = make_channel<InstallEvent>();
  if (swap_at == 0) swap_for_link();
  run_install(*entry, paths, **client, std::move(sender));
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  if (power_loss_after_run) lose_power();
  std::string outcome = "no final message";
  InstallEvent event;
  while (receiver.try_receive(event) == Received::message) {
    if (std::holds_alternative<install_event::Finished>(event)) outcome = "finished";
    if (auto* failed = std::get_if<install_event::Failed>(&event))
      outcome = "failed: " + failed->message.english();
  }
  std::printf("%s\nfault points: %lld\n", outcome.c_str(), fault_points_reached);
  return outcome == "finished" ? 0 : 1;
}
