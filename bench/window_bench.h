#pragma once
// The window's cost under a virtual X display, for the Linux build and, when
// given, the Windows build under wine: start to the main form, CPU while idle,
// while a readiness warning is re-checked and during an installation, and
// peak memory on the main form and during a large installation. Each figure
// stands beside a bare window of the same kind (GLFW, an OpenGL context, one
// frame), started in turn with the installer, which tells what the renderer
// and wine cost before the installer adds anything. Uses the demo build's
// fixed port, so it runs in a network namespace of its own (bench/run.sh
// sees to that).

#include <filesystem>

namespace varnel::bench {

// One build of the programs to measure.
struct WindowBuild {
  std::filesystem::path demo;  // varnel-client-installer-demo
  std::filesystem::path bare;  // varnel_bench_bare_window
  // Under wine: scripts/windows/wine.sh, the launcher that hands a program
  // its APPDATA (varnel_appdata_launcher.exe) and the prefix, whose server
  // runs in this network namespace. All empty for the Linux build.
  std::filesystem::path wine;
  std::filesystem::path launcher;
  std::filesystem::path prefix;
};

struct WindowBenchOptions {
  WindowBuild linux_build;
  std::filesystem::path server;  // the content server
  std::filesystem::path work;
  int runs = 5;
  // The Windows build under wine, when its demo is given.
  WindowBuild windows_build;
};

int run_window_bench(const WindowBenchOptions& options);

}  // namespace varnel::bench
