#pragma once
// Runs another program and measures what it cost: wall time from start to
// exit, CPU time as the kernel accounts it for the child (wait4), and the
// program's own peak resident memory (VmHWM, read as it exits).

#include <string>
#include <vector>

namespace varnel::bench {

struct ProcessCost {
  double wall_s = 0;
  double cpu_s = 0;  // user + system
  long peak_rss_kib = 0;
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string output;  // standard output, when captured
};

// Runs `argv` (argv[0] looked up in PATH) and waits for it. Standard output
// is captured when `capture_output`, else thrown away; standard error is
// inherited. With `watch_exit` the child runs traced so that its memory can
// be read as it exits; without, the peak memory is wait4's ru_maxrss, which
// also counts this process's size at the fork (a child that reports its own
// figures needs no more, and sanitizers refuse to run traced).
// With `quiet` standard error is thrown away too.
ProcessCost run_measured(const std::vector<std::string>& argv, bool capture_output, bool watch_exit = true,
                         bool quiet = false);

// Costs of steps that run one after another: times and CPU add up, the peak
// memory is the largest of them.
ProcessCost& operator+=(ProcessCost& total, const ProcessCost& step);

}  // namespace varnel::bench
