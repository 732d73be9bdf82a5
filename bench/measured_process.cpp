#include "measured_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace varnel::bench {
namespace {

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

long peak_rss_of(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

ProcessCost run_measured(const std::vector<std::string>& argv, bool capture_output, bool watch_exit,
                         bool quiet) {
  ProcessCost cost;
  std::vector<char*> arguments;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  // A file, not a pipe: the child stops for the tracer on its way out,
  // before it closes its end, so nobody may wait for the end of its output.
  int output = capture_output ? ::memfd_create("output", MFD_CLOEXEC) : -1;
  if (capture_output && output < 0) return cost;
  auto started = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    int target = capture_output ? output : ::open("/dev/null", O_WRONLY);
    ::dup2(target, STDOUT_FILENO);
    if (quiet) ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    if (watch_exit) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      ::raise(SIGSTOP);
    }
    ::execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    ::_exit(127);
  }

  int status = 0;
  rusage usage{};
  bool options_set = false;
  while (true) {
    if (::wait4(child, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int signal = 0;
    if (!options_set) {
      // The child's own SIGSTOP before exec: from here on, stop it when it
      // is about to exit, with its memory still in place.
      ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
      options_set = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      // VmHWM belongs to the program's own memory since exec; the kernel's
      // ru_maxrss would also count the copy of this process made by fork.
      cost.peak_rss_kib = peak_rss_of(child);
    } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  cost.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  cost.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (cost.peak_rss_kib <= 0) cost.peak_rss_kib = usage.ru_maxrss;
  cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  if (capture_output) {
    ::lseek(output, 0, SEEK_SET);
    char buffer[4096];
    ssize_t length;
    while ((length = ::read(output, buffer, sizeof buffer)) > 0 || (length < 0 && errno == EINTR)) {
      if (length > 0) cost.output.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(output);
  }
  return cost;
}

ProcessCost& operator+=(ProcessCost& total, const ProcessCost& step) {
  total.wall_s += step.wall_s;
  total.cpu_s += step.cpu_s;
  total.peak_rss_kib = std::max(total.peak_rss_kib, step.peak_rss_kib);
  if (total.exit_code == 0 || total.exit_code == -1) total.exit_code = step.exit_code;
  total.output += step.output;
  return total;
}

}  // namespace varnel::bench
