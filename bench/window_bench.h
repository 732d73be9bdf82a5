#pragma once
// The window's cost under a virtual X display: time from start to the main
// form, and CPU use while idle, while a readiness warning is re-checked and
// during an installation. Uses the demo build's fixed port, so it runs in a
// network namespace of its own (bench/run.sh sees to that).

#include <filesystem>

namespace varnel::bench {

struct WindowBenchOptions {
  std::filesystem::path demo;    // varnel-client-installer-demo
  std::filesystem::path server;  // the content server
  std::filesystem::path work;
};

int run_window_bench(const WindowBenchOptions& options);

}  // namespace varnel::bench
