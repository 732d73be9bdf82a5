#pragma once
// Programs started by the end-to-end tests: the installer, the content
// server, the X server and the small X tools. A child dies with the test
// process, so a crashed test leaves nothing running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnel::e2e {

struct ChildOptions {
  // Added to (or replacing in) the test's own environment.
  std::map<std::string, std::string> environment{};
  // Standard output and error go here; /dev/null when empty.
  std::filesystem::path output{};
  // An extra descriptor the child inherits as the same number (Xvfb -displayfd).
  int inherited_fd = -1;
};

class ChildProcess {
 public:
  // Starts `arguments` (the program first, looked up in PATH). Throws
  // std::runtime_error when it cannot be started.
  ChildProcess(std::vector<std::string> arguments, ChildOptions options = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops the child if it still runs.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code, or 128 + signal number; nothing if it still runs after `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  // SIGTERM, and SIGKILL if that is not enough within a few seconds.
  void stop();

 private:
  void reap(int status);

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs a short command to its end and returns what it printed. Throws when
// it does not end within `limit`.
CommandResult run_command(std::vector<std::string> arguments, ChildOptions options = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace varnel::e2e
