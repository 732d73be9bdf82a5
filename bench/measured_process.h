#pragma once
// Runs another program and measures what it cost: wall time from start to
// exit, CPU time and peak resident memory as the kernel accounts them for
// the child (wait4).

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
// inherited.
ProcessCost run_measured(const std::vector<std::string>& argv, bool capture_output);

// Costs of steps that run one after another: times and CPU add up, the peak
// memory is the largest of them.
ProcessCost& operator+=(ProcessCost& total, const ProcessCost& step);

}  // namespace varnel::bench
