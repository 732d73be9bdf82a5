#pragma once
// What the window benchmark's measurements share: a virtual X display, the
// content server, sandboxes for APPDATA, and the programs under test with
// ways to wait for their frames, click "Install" and read their CPU time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "window_bench.h"
#include "x_display.h"

namespace varnel::bench {

using Clock = std::chrono::steady_clock;

inline constexpr const char* installer_title = "Varnel Client Installer";
inline constexpr const char* bare_title = "Varnel bench window";
// ImGui's dark style as the window draws it: the version picker's field
// (only on the main form; the bare window is cleared to it), buttons, the
// progress bar's fill and the completion message.
inline constexpr std::uint32_t picker_colour = 0x1D2F49;
// Buttons at rest, under the pointer (left there by an earlier click) and held.
inline constexpr std::uint32_t button_colours[] = {0x23456D, 0x4296FA, 0x0F87FA};
inline constexpr std::uint32_t progress_colour = 0xE6B300;
inline constexpr std::uint32_t done_colour = 0x2EA043;
// The readiness warning's text.
inline constexpr std::uint32_t warning_colour = 0xE08000;
inline constexpr std::size_t bare_pixels = 100000;
inline constexpr std::chrono::seconds settle{2};
inline constexpr double kib_per_mib = 1024.0;

inline double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds poll_interval{10};
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll_interval);
  }
  return false;
}

// The name under which wine's programs see a file of this machine.
std::string wine_path(const std::filesystem::path& path);

// One program of a build, running: the installer's demo build or the bare
// window, started with an APPDATA of the benchmark's choice. Under wine the
// launcher starts it, and the measured process is the program's own.
class Program {
 public:
  Program(const WindowBuild& build, const std::filesystem::path& executable,
          const std::filesystem::path& appdata, const std::vector<std::string>& arguments,
          const std::filesystem::path& log);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() { stop(); }

  Clock::time_point started() const { return started_; }
  bool running() { return child_ && child_->running(); }
  // The program's own process; under wine found by its name once it runs.
  std::optional<pid_t> pid();
  void stop();

 private:
  Clock::time_point started_;
  std::string exe_name_;
  bool wine_;
  std::unique_ptr<ChildProcess> child_;
  std::optional<pid_t> pid_;
};

// Seconds from the start of the program.
struct StartTimes {
  double mapped = 0;
  double catalog_answered = 0;  // as the server's log shows it
  double ready = 0;             // the main form (or the bare window's frame) drawn
};

// Shares of one core over an interval, in per cent.
struct CpuShares {
  double program = 0;
  double xvfb = 0;
  double wineserver = 0;
};

class WindowDriver {
 public:
  explicit WindowDriver(const WindowBenchOptions& options) : options_(options) {}

  const WindowBenchOptions& options() const { return options_; }
  const std::filesystem::path& work() const { return options_.work; }
  const std::string& display_name() const { return display_name_; }
  bool start_display();

  // The build measured from here on, and its name in what is printed.
  void use(const WindowBuild& build, const char* label);
  const WindowBuild& build() const { return *build_; }
  bool wine() const { return wine_; }
  const char* label() const { return label_; }

  // The content server on the demo build's port, with `extra` options.
  bool start_server(const std::vector<std::string>& extra);
  void stop_server() { server_.reset(); }

  // APPDATA of its own, at `below` inside the sandbox's folder when given.
  std::filesystem::path sandbox(const std::string& name, bool launcher_was_run,
                                const std::filesystem::path& below = {});
  // The installer's demo build with this APPDATA, once no launcher runs.
  Program open_installer(const std::filesystem::path& appdata);

  // Seconds from the start until the window with `title` is mapped.
  std::optional<double> wait_for_window(Program& window, const char* title);
  // Until the main form is drawn; its last frame is kept.
  std::optional<StartTimes> wait_for_form(Program& window);
  // Clicks "Install" and waits for the progress bar or the completion message.
  bool click_install();
  // Takes the window's current frame; false when there is none.
  bool capture();
  // The last frame taken.
  const Pixels& frame() const { return last_; }

  std::optional<CpuShares> cpu_over(Program& window, std::chrono::seconds interval);

  // Keeps the last frame in the work folder, named after the build.
  void save(const std::string& name);
  // Reports a failed measurement with a screenshot; always false.
  bool fail(const char* what, const std::string& name);

 private:
  std::size_t catalog_answers() const;

  const WindowBenchOptions& options_;
  const WindowBuild* build_ = nullptr;
  bool wine_ = false;
  const char* label_ = "";
  std::string display_name_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> server_;
  std::optional<XDisplay> display_;
  std::optional<unsigned long> window_id_;
  Pixels last_;
};

}  // namespace varnel::bench
