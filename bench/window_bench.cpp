#include "window_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "launcher_absence.h"
#include "measured_process.h"
#include "statistics.h"
#include "x_display.h"

namespace varnel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* title = "Varnel Client Installer";
// ImGui's dark style as the window draws it: the version picker's field
// (only on the main form), buttons at rest, and the progress bar's fill.
constexpr std::uint32_t picker_colour = 0x1D2F49;
constexpr std::uint32_t button_colour = 0x23456D;
constexpr std::uint32_t progress_colour = 0xE6B300;
// The readiness warning's text.
constexpr std::uint32_t warning_colour = 0xE08000;
constexpr std::size_t picker_pixels = 3000;
constexpr int startup_runs = 5;
constexpr auto poll_interval = 10ms;
constexpr auto settle = 2s;
constexpr auto measured = 10s;
constexpr double idle_target = 1.0;
constexpr double warning_target = 3.0;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  return text;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll_interval);
  }
  return false;
}

class Bench {
 public:
  explicit Bench(const WindowBenchOptions& options) : options_(options) {}

  int run() {
    std::filesystem::create_directories(options_.work);
    if (!start_display()) return 1;
    if (!start_server({})) return 1;
    std::printf("\n== window under Xvfb (display %s, demo build on port %d) ==\n", display_name_.c_str(),
                VARNEL_BENCH_DEMO_PORT);

    // Start to the main form, several fresh starts; the last one stays for
    // the idle measurement.
    auto ready = sandbox("ready", true);
    std::vector<double> mapped_times, catalog_times, ready_times;
    std::unique_ptr<ChildProcess> window;
    for (int run = 0; run < startup_runs; ++run) {
      window.reset();
      std::this_thread::sleep_for(300ms);
      wait_for_no_launcher();
      auto started = Clock::now();
      window = start_window(ready);
      auto shown = wait_for_form(*window, started);
      if (!shown) return fail("the main form did not appear", "startup");
      if (last_.count(warning_colour) > 0) return fail("the main form shows a warning", "startup");
      mapped_times.push_back(shown->mapped);
      catalog_times.push_back(shown->catalog_answered);
      ready_times.push_back(shown->ready);
    }
    std::string runs;
    for (double time : ready_times) runs.append(" ").append(seconds_text(time));
    std::printf("  start to Ready: median %s (runs:%s); window mapped after %s, catalog answered after %s\n",
                seconds_text(median(ready_times)).c_str(), runs.c_str(),
                seconds_text(median(mapped_times)).c_str(), seconds_text(median(catalog_times)).c_str());
    print_cpu("Ready, no warning", *window, idle_target);
    save("ready");
    window.reset();

    if (!print_script_memory()) return 1;

    auto warned = sandbox("warning", false);
    wait_for_no_launcher();
    window = start_window(warned);
    if (!wait_for_form(*window, Clock::now())) return fail("the main form did not appear", "warning");
    if (last_.count(warning_colour) == 0) return fail("the main form shows no warning", "warning");
    print_cpu("Ready with the warning (re-check every 1.5 s)", *window, warning_target);
    save("warning");
    window.reset();

    // An installation that lasts: mod bodies trickle out.
    server_.reset();
    if (!start_server({"--slow", "--mods", "200"})) return 1;
    wait_for_no_launcher();
    window = start_window(ready);
    if (!wait_for_form(*window, Clock::now())) return fail("the main form did not appear", "install");
    if (!click_install()) return fail("the installation did not start", "install");
    print_cpu("installing (content server --slow)", *window, std::nullopt);
    save("installing");
    window.reset();
    std::puts(
        "  (Ready: the version picker's field is drawn, polled every 10 ms with XGetImage; catalog: the "
        "server's"
        " log line, same polling; CPU: utime + stime of /proc/PID/stat over the interval, after a 2 s "
        "settling"
        " time)");
    return 0;
  }

 private:
  bool start_display() {
    int number = 90;
    auto taken = [](int n) {
      std::string digits = std::to_string(n);
      return std::filesystem::exists("/tmp/.X11-unix/X" + digits) ||
             std::filesystem::exists("/tmp/.X" + digits + "-lock");
    };
    while (taken(number)) ++number;
    display_name_ = std::string(":").append(std::to_string(number));
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", display_name_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, options_.work / "xvfb.log");
    bool up = wait_until(
        [&] {
          if (auto connected = XDisplay::connect(display_name_)) display_.emplace(std::move(*connected));
          return display_.has_value();
        },
        10s);
    if (!up) std::fputs("Xvfb did not start\n", stderr);
    ::setenv("DISPLAY", display_name_.c_str(), 1);
    return up;
  }

  bool start_server(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {options_.server.string(), "--port",
                                     std::to_string(VARNEL_BENCH_DEMO_PORT)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::filesystem::path log = options_.work / "server.log";
    server_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{}, log);
    bool up = wait_until(
        [&] {
          std::ifstream in(log);
          std::string line;
          std::getline(in, line);
          return line.starts_with("listening on");
        },
        120s);
    if (!up) std::fputs("the content server did not start (is the port taken?)\n", stderr);
    return up;
  }

  // APPDATA of its own, at `below` inside the sandbox's folder when given.
  std::filesystem::path sandbox(const std::string& name, bool launcher_was_run,
                                const std::filesystem::path& below = {}) {
    std::filesystem::remove_all(options_.work / ("appdata-" + name));
    std::filesystem::path appdata = options_.work / ("appdata-" + name);
    if (!below.empty()) appdata /= below;
    std::filesystem::create_directories(appdata / ".minecraft");
    if (launcher_was_run) {
      std::ofstream(appdata / ".minecraft" / "launcher_profiles.json")
          << R"({"profiles": {}, "settings": {}, "version": 3})";
    }
    return appdata;
  }

  // Resident memory of the window on the main form, with a Latin and with
  // a Chinese user name in the path (whose glyphs come from a font of the
  // system), alternately, three starts each.
  bool print_script_memory() {
    struct Case {
      const char* name;
      const char* user;
      std::vector<long> resident_kib;
      std::vector<long> peak_kib;
    };
    Case cases[] = {{"Latin", "alex", {}, {}}, {"Chinese", "张伟", {}, {}}};
    for (int run = 0; run < 3; ++run) {
      for (int k = 0; k < 2; ++k) {
        Case& c = cases[(run + k) % 2];
        std::filesystem::path appdata =
            sandbox(std::string("user-") + c.name, true,
                    std::filesystem::path("Users") / c.user / "AppData" / "Roaming");
        wait_for_no_launcher();
        auto window = start_window(appdata);
        if (!wait_for_form(*window, Clock::now())) {
          fail("the main form did not appear", "memory");
          return false;
        }
        std::this_thread::sleep_for(1s);
        std::ifstream status("/proc/" + std::to_string(window->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
          if (line.starts_with("VmRSS:")) c.resident_kib.push_back(std::stol(line.substr(6)));
          if (line.starts_with("VmHWM:")) c.peak_kib.push_back(std::stol(line.substr(6)));
        }
        if (&c == &cases[1]) save("ready-chinese-path");
      }
    }
    double latin = median(cases[0].resident_kib) / 1024, chinese = median(cases[1].resident_kib) / 1024;
    std::printf(
        "  memory on the main form, Latin path against a Chinese user name in the path: resident %.1f MiB "
        "against %.1f MiB (+%.1f MiB, %.2f x), peak %.1f MiB against %.1f MiB (median of 3 starts each)\n",
        latin, chinese, chinese - latin, chinese / latin, median(cases[0].peak_kib) / 1024,
        median(cases[1].peak_kib) / 1024);
    std::fflush(stdout);
    return true;
  }

  std::unique_ptr<ChildProcess> start_window(const std::filesystem::path& appdata) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{options_.demo.string()},
        std::map<std::string, std::string>{{"APPDATA", appdata.string()}, {"DISPLAY", display_name_}},
        options_.work / "window.log");
  }

  // Seconds from the start of the program.
  struct StartTimes {
    double mapped = 0;
    double catalog_answered = 0;  // as the server's log shows it
    double ready = 0;             // the main form drawn
  };

  std::size_t catalog_answers() const {
    std::ifstream log(options_.work / "server.log");
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
      count += line.find("installer-catalog.json") != std::string::npos;
    return count;
  }

  std::optional<StartTimes> wait_for_form(ChildProcess& window, Clock::time_point started) {
    std::optional<double> mapped, catalog;
    std::size_t answers_before = catalog_answers();
    window_id_.reset();
    bool shown = wait_until(
        [&] {
          if (!window.running()) return false;
          if (!catalog && catalog_answers() > answers_before) catalog = since(started);
          if (!window_id_) {
            window_id_ = display_->find_window(title);
            if (window_id_) mapped = since(started);
            return false;
          }
          auto pixels = display_->capture(*window_id_);
          if (pixels && pixels->count(picker_colour) >= picker_pixels) {
            last_ = std::move(*pixels);
            return true;
          }
          return false;
        },
        60s);
    if (!shown || !mapped) return std::nullopt;
    double ready = since(started);
    return StartTimes{*mapped, catalog.value_or(ready), ready};
  }

  // Clicks the lowest button of the form, which is "Install", and waits for
  // the progress bar.
  bool click_install() {
    std::vector<int> rows;
    for (int y = 0; y < last_.height; ++y) {
      int count = 0;
      for (int x = 0; x < last_.width; ++x) count += last_.at(x, y) == button_colour;
      if (count >= 20) rows.push_back(y);
    }
    if (rows.empty()) return false;
    int bottom = rows.back(), top = bottom;
    while (std::find(rows.begin(), rows.end(), top - 1) != rows.end()) --top;
    int y = (top + bottom) / 2, left = last_.width, right = 0;
    for (int x = 0; x < last_.width; ++x) {
      if (last_.at(x, y) == button_colour) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    ProcessCost click = run_measured({"xdotool", "mousemove", "--window", std::to_string(*window_id_),
                                      std::to_string((left + right) / 2), std::to_string(y), "click", "1"},
                                     false);
    if (click.exit_code != 0) return false;
    return wait_until(
        [&] {
          auto pixels = display_->capture(*window_id_);
          if (pixels && pixels->count(progress_colour) > 0) {
            last_ = std::move(*pixels);
            return true;
          }
          return false;
        },
        30s);
  }

  void print_cpu(const char* what, ChildProcess& window, std::optional<double> target) {
    std::this_thread::sleep_for(settle);
    double window_before = window.cpu_seconds(), xvfb_before = xvfb_->cpu_seconds();
    auto started = Clock::now();
    std::this_thread::sleep_for(measured);
    double elapsed = since(started);
    double percent = (window.cpu_seconds() - window_before) / elapsed * 100;
    double xvfb_percent = (xvfb_->cpu_seconds() - xvfb_before) / elapsed * 100;
    if (auto pixels = display_->capture(*window_id_)) last_ = std::move(*pixels);
    std::printf("  CPU over %.0f s, %s: %.2f %% of one core", elapsed, what, percent);
    if (target) std::printf(" (target < %.0f %%) %s", *target, percent < *target ? "met" : "MISSED");
    std::printf("  [Xvfb %.2f %%]\n", xvfb_percent);
    std::fflush(stdout);
  }

  void save(const std::string& name) { last_.save_ppm(options_.work / (name + ".ppm")); }

  int fail(const char* what, const std::string& name) {
    if (window_id_) {
      if (auto pixels = display_->capture(*window_id_))
        pixels->save_ppm(options_.work / (name + "-failed.ppm"));
    }
    std::fprintf(stderr, "window bench: %s (screenshot and logs in %s)\n", what, options_.work.c_str());
    return 1;
  }

  const WindowBenchOptions& options_;
  std::string display_name_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> server_;
  std::optional<XDisplay> display_;
  std::optional<unsigned long> window_id_;
  Pixels last_;
};

}  // namespace

int run_window_bench(const WindowBenchOptions& options) { return Bench(options).run(); }

}  // namespace varnel::bench
