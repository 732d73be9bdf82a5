#pragma once
// Installations run as separate processes (varnel_install_runner) against
// the project's content server, and what they leave on disk. POSIX only.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace varnel::durability {

// The project's content server on a free loopback port.
class ContentServer {
 public:
  // Starts it with `flags` and waits until it listens; its output goes to `log`.
  ContentServer(std::vector<std::string> flags, const std::filesystem::path& log);
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;
  ~ContentServer();

  const std::string& base_url() const { return base_url_; }
  // The body of a GET of `path`; throws on any other status than 200.
  std::string get(const std::string& path) const;
  // Switches the catalog to release 1 or 2 of the pack.
  void set_pack_version(int version) const;

 private:
  std::unique_ptr<e2e::ChildProcess> process_;
  std::string base_url_;
};

struct RunOutcome {
  int exit_code = -1;  // 128 + the signal when killed
  std::string output;
};

// One installation of the catalog's recommended entry into `appdata`
// (another one with "--mc-version" among the extra arguments).
RunOutcome run_installation(const ContentServer& server, const std::filesystem::path& appdata,
                            const std::vector<std::string>& extra_arguments = {});

// The same, started and left running; what it prints goes to `output`.
std::unique_ptr<e2e::ChildProcess> start_installation(const ContentServer& server,
                                                      const std::filesystem::path& appdata,
                                                      const std::vector<std::string>& extra_arguments,
                                                      const std::filesystem::path& output);

// A Minecraft folder in `appdata` as the launcher leaves it after its first
// run, with two profiles of the player's own.
void prepare_appdata(const std::filesystem::path& appdata);

// Every file below `appdata` with its content, install.log aside. In
// launcher_profiles.json the two times of the installer's profile and its
// game folder are blanked: they differ from run to run and place to place.
std::map<std::string, std::string> installation_snapshot(const std::filesystem::path& appdata);

// What either release of the served pack may leave in place of a file.
struct ServedFiles {
  // Override path (relative to the game folder) → the contents it may have.
  std::map<std::string, std::set<std::string>> overrides;
  // Fabric version id → the version profile.
  std::map<std::string, std::string> fabric_profiles;
  // Mod path (relative to the game folder) → the SHA-512 digests it may have.
  std::map<std::string, std::set<std::string>> mods;
};

// Reads both releases of every catalog entry; leaves the server on release 1.
ServedFiles served_files(const ContentServer& server);

// Checks with GoogleTest expectations what must hold at every moment, a
// crash or a full disk included: the player's launcher profiles and
// settings are intact, no override file is cut short, installed.json and
// the Fabric version profile, where present, read whole, and with
// `whole_mods` every mod jar is one the pack serves, complete (after a
// power loss a jar downloaded since the last flush may be empty: every run
// downloads them again). `when` names the moment in the messages.
void expect_nothing_damaged(const std::filesystem::path& appdata, const ServedFiles& served,
                            const std::string& when, bool whole_mods = true);

// Checks that the installation in `appdata` is the one `expected` (an
// installation_snapshot) holds, but for what an earlier, cut-off run may
// rightly have left: a configuration file of the pack with another
// release's content (an existing one is the player's and is kept), and the
// Fabric version profile of another entry (the launcher's versions are
// never removed). Every mod jar, the record and the launcher's files must
// be exactly as expected.
void expect_same_installation(const std::filesystem::path& appdata,
                              const std::map<std::string, std::string>& expected, const ServedFiles& served,
                              const std::string& when);

}  // namespace varnel::durability
