#include "window_bench.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "window_measures.h"

namespace varnel::bench {
namespace {

bool measure(WindowDriver& driver, const WindowBuild& build, const char* name) {
  driver.use(build, name);
  std::printf("\n== %s: the window under Xvfb (display %s, demo build on port %d) ==\n", name,
              driver.display_name().c_str(), VARNEL_BENCH_DEMO_PORT);
  std::fflush(stdout);
  if (!driver.start_server({})) return false;
  if (!measure_starts(driver)) return false;
  if (driver.wine() && !measure_proxy_detection(driver)) return false;
  if (!measure_warning_cpu(driver)) return false;
  if (!driver.wine() && !measure_script_memory(driver)) return false;
  driver.stop_server();
  if (!driver.start_server({"--mods", "5", "--mod-size", "209715200"})) return false;
  if (!measure_large_installation(driver)) return false;
  driver.stop_server();
  if (!driver.start_server({"--slow", "--mods", "200"})) return false;
  if (!measure_installing_cpu(driver)) return false;
  driver.stop_server();
  return true;
}

}  // namespace

int run_window_bench(const WindowBenchOptions& options) {
  std::filesystem::create_directories(options.work);
  WindowDriver driver(options);
  if (!driver.start_display()) return 1;
  if (!measure(driver, options.linux_build, "Linux build")) return 1;
  measure_accessibility_cost();
  if (!options.windows_build.demo.empty()) {
    ::setenv("WINEPREFIX", options.windows_build.prefix.c_str(), 1);
    if (!measure(driver, options.windows_build, "Windows build under wine")) return 1;
  }
  std::puts(
      "  (Ready: the version picker's field is drawn, polled every 10 ms with XGetImage; catalog: the "
      "server's log line, same polling; CPU: utime + stime of /proc/PID/stat over the interval, after a "
      "2 s settling time; memory: VmHWM and VmRSS of /proc/PID/status, under wine of the program's own "
      "process)");
  return 0;
}

}  // namespace varnel::bench
