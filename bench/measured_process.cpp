#include "measured_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace varnel::bench {
namespace {

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

ProcessCost run_measured(const std::vector<std::string>& argv, bool capture_output) {
  ProcessCost cost;
  std::vector<char*> arguments;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  int output[2] = {-1, -1};
  if (capture_output && ::pipe2(output, O_CLOEXEC) != 0) return cost;
  auto started = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    if (capture_output) {
      ::dup2(output[1], STDOUT_FILENO);
    } else {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
    }
    ::execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    ::_exit(127);
  }
  if (capture_output) {
    ::close(output[1]);
    char buffer[4096];
    ssize_t length;
    while ((length = ::read(output[0], buffer, sizeof buffer)) > 0 || (length < 0 && errno == EINTR)) {
      if (length > 0) cost.output.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(output[0]);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  cost.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  cost.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  cost.peak_rss_kib = usage.ru_maxrss;
  cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
