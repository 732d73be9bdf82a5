/*
 * Starts a program in a process group of its own with fork and exec, then polls for its end.
 * running() is the one place that calls waitpid; wait_for_exit(), stop() and the destructor go
 * through it. Once it has stored an exit code, the pid is neither waited for nor signalled again,
 * which matters because the system may reuse it. run_command() builds on this to run a program to
 * its end and return what it wrote.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace varnel::e2e {
namespace {

// Going through a map leaves one entry per name, so an extra value replaces the inherited one. The
// split is at the first "=", so "A=b=c" is the name "A" with the value "b=c".
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) all[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : all) result.push_back(name + "=" + value);
  return result;
}

// The result points into `texts`, which must stay alive and unchanged while it is used. exec needs
// the null at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, ChildOptions options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> environment = merged_environment(options.environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  std::string output = options.output.empty() ? "/dev/null" : options.output.string();
  pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal does not come if the parent ended before prctl was called; a changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Clears close-on-exec, which would otherwise close the descriptor at the exec below.
    if (options.inherited_fd >= 0) fcntl(options.inherited_fd, F_SETFD, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached when exec failed; the parent sees it as exit code 127.
    _exit(127);
  }
  // Also here, so that stop() finds the group even if the child has not
  // reached its own setpgid yet.
  setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::reap(int status) {
  // A child killed by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::running() {
  if (exit_code_) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) reap(status);
  return !exit_code_;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The child is checked before the clock, so a limit of zero still asks once.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

void ChildProcess::stop() {
  if (!running()) return;
  // The whole group, so that helpers a child started go too.
  kill(-pid_, SIGTERM);
  if (wait_for_exit(std::chrono::seconds(5))) return;
  kill(-pid_, SIGKILL);
  wait_for_exit(std::chrono::seconds(5));
}

CommandResult run_command(std::vector<std::string> arguments, ChildOptions options,
                          std::chrono::milliseconds limit) {
  testing::TempDir folder;
  options.output = folder / "output";
  std::string program = arguments.front();
  // Declared after `folder`, so the child is stopped before the folder object is destroyed, also
  // when the timeout throws.
  ChildProcess child(std::move(arguments), options);
  auto code = child.wait_for_exit(limit);
  if (!code) throw std::runtime_error(program + " did not end in time");
  std::string output =
      std::filesystem::exists(folder / "output") ? testing::read_text(folder / "output") : "";
  return {*code, output};
}

}  // namespace varnel::e2e
