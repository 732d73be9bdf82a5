#include "window_bench.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "launcher_absence.h"
#include "measured_process.h"
#include "process_figures.h"
#include "statistics.h"
#include "x_display.h"

namespace varnel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* installer_title = "Varnel Client Installer";
constexpr const char* bare_title = "Varnel bench window";
// ImGui's dark style as the window draws it: the version picker's field
// (only on the main form; the bare window is cleared to it), buttons, the
// progress bar's fill and the completion message.
constexpr std::uint32_t picker_colour = 0x1D2F49;
// Buttons at rest, under the pointer (left there by an earlier click) and held.
constexpr std::uint32_t button_colours[] = {0x23456D, 0x4296FA, 0x0F87FA};
constexpr std::uint32_t progress_colour = 0xE6B300;
constexpr std::uint32_t done_colour = 0x2EA043;
// The readiness warning's text.
constexpr std::uint32_t warning_colour = 0xE08000;
constexpr std::size_t picker_pixels = 3000;
constexpr std::size_t bare_pixels = 100000;
constexpr auto poll_interval = 10ms;
constexpr auto settle = 2s;
constexpr auto idle_interval = 5s;
constexpr auto measured = 10s;
constexpr int large_runs = 3;
constexpr double idle_target = 1.0;
constexpr double warning_target = 3.0;
constexpr double kib_per_mib = 1024.0;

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

std::string wine_path(const std::filesystem::path& path) {
  std::string text = std::filesystem::absolute(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

// One program of a build, running: the installer's demo build or the bare
// window, started with an APPDATA of the benchmark's choice. Under wine the
// launcher starts it, and the measured process is the program's own.
class Program {
 public:
  Program(const WindowBuild& build, const std::filesystem::path& executable,
          const std::filesystem::path& appdata, const std::vector<std::string>& arguments,
          const std::filesystem::path& log)
      : started_(Clock::now()), exe_name_(executable.filename().string()), wine_(!build.wine.empty()) {
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    if (wine_) {
      argv = {build.wine.string(), build.launcher.string(), wine_path(appdata), wine_path(executable)};
    } else {
      argv = {executable.string()};
      environment["APPDATA"] = appdata.string();
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_ = std::make_unique<ChildProcess>(argv, environment, log);
    if (!wine_) pid_ = child_->pid();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() { stop(); }

  Clock::time_point started() const { return started_; }
  bool running() { return child_ && child_->running(); }
  // The program's own process; under wine found by its name once it runs.
  std::optional<pid_t> pid() {
    if (!pid_ && wine_) pid_ = wine_process(exe_name_);
    return pid_;
  }

  void stop() {
    if (!child_) return;
    if (wine_ && pid()) {
      // The launcher waits for the program and ends with it.
      ::kill(*pid_, SIGKILL);
      wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid_)); }, 10s);
    }
    child_.reset();
  }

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

// What one program cost in one start: its time to Ready, its CPU over an
// idle interval in Ready and its memory at the end of that interval.
struct Start {
  StartTimes times;
  double cpu_percent = 0;
  double xvfb_percent = 0;
  double wineserver_percent = 0;
  Memory memory;
};

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  return text;
}

template <class Item, class Figure>
Spread spread_of(const std::vector<Item>& items, Figure figure) {
  std::vector<double> values;
  for (const Item& item : items) values.push_back(figure(item));
  return Spread::of(values);
}

// A process of this network namespace by its name (`comm`).
std::optional<pid_t> pid_named(const char* name) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream comm(entry.path() / "comm");
    std::string text;
    if (!std::getline(comm, text) || text != name) continue;
    auto process = static_cast<pid_t>(std::stol(entry.path().filename()));
    if (shares_network_namespace(process)) return process;
  }
  return std::nullopt;
}

class Bench {
 public:
  explicit Bench(const WindowBenchOptions& options) : options_(options) {}

  int run() {
    std::filesystem::create_directories(options_.work);
    if (!start_display()) return 1;
    if (!measure(options_.linux_build, "Linux build")) return 1;
    if (!options_.windows_build.demo.empty()) {
      ::setenv("WINEPREFIX", options_.windows_build.prefix.c_str(), 1);
      if (!measure(options_.windows_build, "Windows build under wine")) return 1;
    }
    std::puts(
        "  (Ready: the version picker's field is drawn, polled every 10 ms with XGetImage; catalog: the "
        "server's log line, same polling; CPU: utime + stime of /proc/PID/stat over the interval, after a "
        "2 s settling time; memory: VmHWM and VmRSS of /proc/PID/status, under wine of the program's own "
        "process)");
    return 0;
  }

 private:
  bool measure(const WindowBuild& build, const char* name) {
    build_ = &build;
    wine_ = !build.wine.empty();
    label_ = name;
    std::printf("\n== %s: the window under Xvfb (display %s, demo build on port %d) ==\n", name,
                display_name_.c_str(), VARNEL_BENCH_DEMO_PORT);
    std::fflush(stdout);
    if (!start_server({})) return false;
    if (!measure_starts()) return false;
    if (!measure_warning()) return false;
    if (!wine_ && !print_script_memory()) return false;
    server_.reset();
    if (!start_server({"--mods", "5", "--mod-size", "209715200"})) return false;
    if (!measure_large_installation()) return false;
    server_.reset();
    if (!start_server({"--slow", "--mods", "200"})) return false;
    if (!measure_installing_cpu()) return false;
    server_.reset();
    return true;
  }

  // Fresh starts of the installer and of the bare window in turn, then of
  // the bare window without OpenGL and of a program that ends at once.
  bool measure_starts() {
    auto appdata = sandbox("ready", true);
    std::vector<Start> installer, bare;
    std::vector<double> no_context_peak, process_start;
    for (int round = 0; round < options_.runs; ++round) {
      bool installer_first = round % 2 == 0;
      for (int k = 0; k < 2; ++k) {
        bool is_installer = (k == 0) == installer_first;
        auto start = is_installer ? start_installer(appdata) : start_bare(appdata);
        if (!start) return false;
        (is_installer ? installer : bare).push_back(*start);
      }
      {
        Program window(*build_, build_->bare, appdata, {"--no-context"}, options_.work / "bare.log");
        if (!wait_for_window(window, bare_title))
          return fail("the bare window without OpenGL did not appear", "bare");
        std::this_thread::sleep_for(1s);
        auto memory = window.pid() ? memory_of(*window.pid()) : std::nullopt;
        if (!memory) return fail("the bare window without OpenGL has no memory figures", "bare");
        no_context_peak.push_back(memory->peak_kib / kib_per_mib);
      }
      std::vector<std::string> argv = {build_->bare.string(), "--exit"};
      if (wine_) {
        argv = {build_->wine.string(), build_->launcher.string(), wine_path(appdata), wine_path(build_->bare),
                "--exit"};
      }
      ProcessCost ended = run_measured(argv, false, false);
      if (ended.exit_code != 0) return fail("a program that ends at once failed", "exit");
      process_start.push_back(ended.wall_s);
      const Start& a = installer.back();
      const Start& b = bare.back();
      std::printf(
          "  round %d (%s first): installer Ready %s (mapped %s, catalog %s), CPU %.2f %%, peak %.1f MiB | "
          "bare window's frame %s, CPU %.2f %%, peak %.1f MiB | without OpenGL peak %.1f MiB | start to exit "
          "of a program that ends at once %s\n",
          round + 1, installer_first ? "installer" : "bare window", ms(a.times.ready).c_str(),
          ms(a.times.mapped).c_str(), ms(a.times.catalog_answered).c_str(), a.cpu_percent,
          a.memory.peak_kib / kib_per_mib, ms(b.times.ready).c_str(), b.cpu_percent,
          b.memory.peak_kib / kib_per_mib, no_context_peak.back(), ms(process_start.back()).c_str());
      std::fflush(stdout);
    }

    auto ready_ms = [](const Start& s) { return s.times.ready * 1000; };
    Spread installer_ready = spread_of(installer, ready_ms), bare_ready = spread_of(bare, ready_ms);
    std::vector<double> start_ratios, peak_ratios;
    for (std::size_t i = 0; i < installer.size(); ++i) {
      start_ratios.push_back(installer[i].times.ready / bare[i].times.ready);
      peak_ratios.push_back(static_cast<double>(installer[i].memory.peak_kib) / bare[i].memory.peak_kib);
    }
    Spread start_ratio = Spread::of(start_ratios), peak_ratio = Spread::of(peak_ratios);
    auto peak_mib = [](const Start& s) { return s.memory.peak_kib / kib_per_mib; };
    Spread installer_peak = spread_of(installer, peak_mib), bare_peak = spread_of(bare, peak_mib);
    Spread no_context = Spread::of(no_context_peak);
    Spread exit_ms = spread_of(process_start, [](double s) { return s * 1000; });
    Spread idle = spread_of(installer, [](const Start& s) { return s.cpu_percent; });

    std::printf("  median (lowest–highest) of %d rounds:\n", options_.runs);
    std::printf("  start to Ready: installer %s ms; bare window to its first frame %s ms; paired ratio %s\n",
                installer_ready.text("%.0f").c_str(), bare_ready.text("%.0f").c_str(),
                start_ratio.text("%.2f").c_str());
    std::printf(
        "    (installer: window mapped after %s ms, catalog answered after %s ms)\n",
        spread_of(installer, [](const Start& s) { return s.times.mapped * 1000; }).text("%.0f").c_str(),
        spread_of(installer, [](const Start& s) { return s.times.catalog_answered * 1000; })
            .text("%.0f")
            .c_str());
    std::printf("  start to exit of a program that ends at once%s: %s ms\n",
                wine_ ? " (wine's own start-up, through the same launcher)" : "",
                exit_ms.text("%.0f").c_str());
    std::printf(
        "  CPU in Ready over %lld s: installer %s %% of one core (target < %.0f %%) %s; bare window %s %%; "
        "Xvfb %s %%",
        static_cast<long long>(idle_interval.count()), idle.text("%.2f").c_str(), idle_target,
        idle.high < idle_target ? "met" : "MISSED",
        spread_of(bare, [](const Start& s) { return s.cpu_percent; }).text("%.2f").c_str(),
        spread_of(installer, [](const Start& s) { return s.xvfb_percent; }).text("%.2f").c_str());
    if (wine_) {
      std::printf(
          "; wineserver %s %%",
          spread_of(installer, [](const Start& s) { return s.wineserver_percent; }).text("%.2f").c_str());
    }
    std::printf("\n");
    std::printf(
        "  peak memory (VmHWM) in Ready: installer %s MiB; bare window %s MiB; bare window without OpenGL %s "
        "MiB; paired ratio installer/bare window %s\n",
        installer_peak.text("%.1f").c_str(), bare_peak.text("%.1f").c_str(), no_context.text("%.1f").c_str(),
        peak_ratio.text("%.2f").c_str());
    std::printf(
        "    of the installer's %.1f MiB: %.1f MiB %s, %.1f MiB the OpenGL context with Mesa's software "
        "renderer (llvmpipe), %.1f MiB the installer's own\n",
        installer_peak.median, no_context.median,
        wine_ ? "wine and the window without OpenGL" : "the process and the window without OpenGL",
        bare_peak.median - no_context.median, installer_peak.median - bare_peak.median);
    if (shares_) {
      std::printf(
          "    resident in Ready by mapping (last start): %.1f MiB in the renderer's libraries (Mesa, LLVM, "
          "GL dispatch), %.1f MiB other files, %.1f MiB anonymous\n",
          shares_->renderer_libraries_kib / kib_per_mib, shares_->other_files_kib / kib_per_mib,
          shares_->anonymous_kib / kib_per_mib);
    }
    std::printf(
        "RESULT window=\"%s\" ready_ms=%s bare_ready_ms=%s start_ratio=%s exit_ms=%s idle_cpu=%s "
        "peak_mib=%s bare_peak_mib=%s no_context_peak_mib=%s peak_ratio=%s\n",
        label_, installer_ready.text("%.0f").c_str(), bare_ready.text("%.0f").c_str(),
        start_ratio.text("%.2f").c_str(), exit_ms.text("%.0f").c_str(), idle.text("%.2f").c_str(),
        installer_peak.text("%.1f").c_str(), bare_peak.text("%.1f").c_str(), no_context.text("%.1f").c_str(),
        peak_ratio.text("%.2f").c_str());
    std::fflush(stdout);
    return true;
  }

  std::optional<Start> start_installer(const std::filesystem::path& appdata) {
    wait_for_no_launcher();
    Program window(*build_, build_->demo, appdata, {}, options_.work / "window.log");
    auto shown = wait_for_form(window);
    if (!shown) {
      fail("the main form did not appear", "startup");
      return std::nullopt;
    }
    if (last_.count(warning_colour) > 0) {
      fail("the main form shows a warning", "startup");
      return std::nullopt;
    }
    auto start = idle_figures(window, *shown);
    if (start) shares_ = resident_shares_of(*window.pid());
    return start;
  }

  std::optional<Start> start_bare(const std::filesystem::path& appdata) {
    Program window(*build_, build_->bare, appdata, {}, options_.work / "bare.log");
    auto mapped = wait_for_window(window, bare_title);
    if (!mapped) {
      fail("the bare window did not appear", "bare");
      return std::nullopt;
    }
    bool drawn = wait_until(
        [&] {
          auto pixels = display_->capture(*window_id_);
          return pixels && pixels->count(picker_colour) >= bare_pixels;
        },
        60s);
    if (!drawn) {
      fail("the bare window was not drawn", "bare");
      return std::nullopt;
    }
    double ready = since(window.started());
    return idle_figures(window, {*mapped, ready, ready});
  }

  // CPU over an idle interval after settling, then the memory.
  std::optional<Start> idle_figures(Program& window, const StartTimes& times) {
    std::this_thread::sleep_for(settle);
    auto cpu = cpu_over(window, idle_interval);
    auto memory = window.pid() ? memory_of(*window.pid()) : std::nullopt;
    if (!cpu || !memory) {
      fail("the program's process has no figures", "figures");
      return std::nullopt;
    }
    return Start{times, cpu->program, cpu->xvfb, cpu->wineserver, *memory};
  }

  struct CpuShares {
    double program = 0;
    double xvfb = 0;
    double wineserver = 0;
  };

  std::optional<CpuShares> cpu_over(Program& window, std::chrono::seconds interval) {
    auto pid = window.pid();
    if (!pid) return std::nullopt;
    auto wineserver = wine_ ? pid_named("wineserver64") : std::nullopt;
    if (wine_ && !wineserver) wineserver = pid_named("wineserver");
    double program_before = cpu_seconds_of(*pid), xvfb_before = xvfb_->cpu_seconds();
    double wineserver_before = wineserver ? cpu_seconds_of(*wineserver) : 0;
    auto started = Clock::now();
    std::this_thread::sleep_for(interval);
    double elapsed = since(started);
    CpuShares shares{(cpu_seconds_of(*pid) - program_before) / elapsed * 100,
                     (xvfb_->cpu_seconds() - xvfb_before) / elapsed * 100,
                     wineserver ? (cpu_seconds_of(*wineserver) - wineserver_before) / elapsed * 100 : 0};
    return shares;
  }

  bool measure_warning() {
    auto warned = sandbox("warning", false);
    wait_for_no_launcher();
    Program window(*build_, build_->demo, warned, {}, options_.work / "window.log");
    if (!wait_for_form(window)) return fail("the main form did not appear", "warning");
    if (last_.count(warning_colour) == 0) return fail("the main form shows no warning", "warning");
    return print_cpu("Ready with the warning (re-check every 1.5 s)", window, warning_target);
  }

  // An installation that lasts: mod bodies trickle out.
  bool measure_installing_cpu() {
    auto appdata = sandbox("installing", true);
    wait_for_no_launcher();
    Program window(*build_, build_->demo, appdata, {}, options_.work / "window.log");
    if (!wait_for_form(window)) return fail("the main form did not appear", "install");
    if (!click_install()) return fail("the installation did not start", "install");
    bool ok = print_cpu("installing (content server --slow, 200 mods)", window, std::nullopt);
    save("installing");
    return ok;
  }

  // Peak memory in Ready and after an installation of 5 × 200 MiB started
  // from the window, in the same process; the installation's time from the
  // click to the completion message beside it.
  bool measure_large_installation() {
    std::vector<double> ready_peak, done_peak, ratio, seconds;
    for (int run = 0; run < large_runs; ++run) {
      auto appdata = sandbox("large", true);
      wait_for_no_launcher();
      Program window(*build_, build_->demo, appdata, {}, options_.work / "window.log");
      if (!wait_for_form(window)) return fail("the main form did not appear", "large");
      std::this_thread::sleep_for(1s);
      auto before = memory_of(*window.pid());
      auto clicked = Clock::now();
      if (!before || !click_install()) return fail("the installation did not start", "large");
      bool done = wait_until(
          [&] {
            auto pixels = display_->capture(*window_id_);
            if (!pixels) return false;
            last_ = std::move(*pixels);
            return last_.count(done_colour) >= 10 && last_.count(progress_colour) == 0;
          },
          300s);
      if (!done) return fail("the large installation did not finish", "large");
      seconds.push_back(since(clicked));
      auto after = memory_of(*window.pid());
      if (!after) return fail("the window has no memory figures", "large");
      save("large-done");
      ready_peak.push_back(before->peak_kib / kib_per_mib);
      done_peak.push_back(after->peak_kib / kib_per_mib);
      ratio.push_back(done_peak.back() / ready_peak.back());
      std::printf(
          "  5 x 200 MiB from the window, run %d: peak %.1f MiB in Ready, %.1f MiB after the installation "
          "(%.2f s from the click to the completion message)\n",
          run + 1, ready_peak.back(), done_peak.back(), seconds.back());
      std::fflush(stdout);
      window.stop();
      std::filesystem::remove_all(options_.work / "appdata-large");
    }
    Spread ready = Spread::of(ready_peak), done = Spread::of(done_peak), paired = Spread::of(ratio);
    std::printf(
        "  peak memory (VmHWM) with an installation of 5 x 200 MiB started from the window: %s MiB "
        "(in Ready %s MiB; paired ratio %s: the installation adds %.1f MiB); click to completion %s s\n",
        done.text("%.1f").c_str(), ready.text("%.1f").c_str(), paired.text("%.3f").c_str(),
        done.median - ready.median, Spread::of(seconds).text("%.2f").c_str());
    std::printf("RESULT window=\"%s\" large_peak_mib=%s large_ready_peak_mib=%s large_ratio=%s large_s=%s\n",
                label_, done.text("%.1f").c_str(), ready.text("%.1f").c_str(), paired.text("%.3f").c_str(),
                Spread::of(seconds).text("%.2f").c_str());
    std::fflush(stdout);
    return true;
  }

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
        Program window(*build_, build_->demo, appdata, {}, options_.work / "window.log");
        if (!wait_for_form(window)) return fail("the main form did not appear", "memory");
        std::this_thread::sleep_for(1s);
        auto memory = memory_of(*window.pid());
        if (!memory) return fail("the window has no memory figures", "memory");
        c.resident_kib.push_back(memory->resident_kib);
        c.peak_kib.push_back(memory->peak_kib);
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

  std::size_t catalog_answers() const {
    std::ifstream log(options_.work / "server.log");
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
      count += line.find("installer-catalog.json") != std::string::npos;
    return count;
  }

  // Seconds from the start until the window with `title` is mapped.
  std::optional<double> wait_for_window(Program& window, const char* title) {
    window_id_.reset();
    bool mapped = wait_until(
        [&] {
          if (!window.running()) return false;
          window_id_ = display_->find_window(title);
          return window_id_.has_value();
        },
        60s);
    if (!mapped || !window.pid()) return std::nullopt;
    return since(window.started());
  }

  std::optional<StartTimes> wait_for_form(Program& window) {
    std::optional<double> mapped, catalog;
    std::size_t answers_before = catalog_answers();
    window_id_.reset();
    bool shown = wait_until(
        [&] {
          if (!window.running()) return false;
          if (!catalog && catalog_answers() > answers_before) catalog = since(window.started());
          if (!window_id_) {
            window_id_ = display_->find_window(installer_title);
            if (window_id_) mapped = since(window.started());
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
    if (!shown || !mapped || !window.pid()) return std::nullopt;
    double ready = since(window.started());
    return StartTimes{*mapped, catalog.value_or(ready), ready};
  }

  // Clicks the lowest button of the form, which is "Install", and waits for
  // the progress bar or the completion message; again if a click came
  // before the window could take it.
  bool click_install() {
    // The lowest rows of a colour, as (top, bottom); nothing when absent.
    auto is_button = [](std::uint32_t pixel) {
      return std::find(std::begin(button_colours), std::end(button_colours), pixel) !=
             std::end(button_colours);
    };
    auto lowest_band = [](const Pixels& pixels, auto matches) -> std::optional<std::pair<int, int>> {
      std::vector<int> rows;
      for (int y = 0; y < pixels.height; ++y) {
        int count = 0;
        for (int x = 0; x < pixels.width; ++x) count += matches(pixels.at(x, y));
        if (count >= 20) rows.push_back(y);
      }
      if (rows.empty()) return std::nullopt;
      int bottom = rows.back(), top = bottom;
      while (std::find(rows.begin(), rows.end(), top - 1) != rows.end()) --top;
      return std::pair{top, bottom};
    };
    // A screenshot taken while a frame was being put on screen may show the
    // picker without the button below it.
    std::optional<std::pair<int, int>> button;
    bool whole = wait_until(
        [&] {
          auto picker = lowest_band(last_, [](std::uint32_t pixel) { return pixel == picker_colour; });
          button = lowest_band(last_, is_button);
          if (picker && button && button->first > picker->second) return true;
          if (auto pixels = display_->capture(*window_id_)) last_ = std::move(*pixels);
          return false;
        },
        10s);
    if (!whole) return false;
    int y = (button->first + button->second) / 2, left = last_.width, right = 0;
    for (int x = 0; x < last_.width; ++x) {
      if (is_button(last_.at(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      ProcessCost click = run_measured({"xdotool", "mousemove", "--window", std::to_string(*window_id_),
                                        std::to_string((left + right) / 2), std::to_string(y), "click", "1"},
                                       false, false);
      if (click.exit_code != 0) return false;
      bool started = wait_until(
          [&] {
            auto pixels = display_->capture(*window_id_);
            if (pixels && (pixels->count(progress_colour) > 0 || pixels->count(done_colour) >= 10)) {
              last_ = std::move(*pixels);
              return true;
            }
            return false;
          },
          10s);
      if (started) return true;
    }
    return false;
  }

  bool print_cpu(const char* what, Program& window, std::optional<double> target) {
    std::this_thread::sleep_for(settle);
    auto cpu = cpu_over(window, measured);
    if (!cpu) return fail("the program's process has no figures", "cpu");
    if (auto pixels = display_->capture(*window_id_)) last_ = std::move(*pixels);
    std::printf("  CPU over %lld s, %s: %.2f %% of one core", static_cast<long long>(measured.count()), what,
                cpu->program);
    if (target) std::printf(" (target < %.0f %%) %s", *target, cpu->program < *target ? "met" : "MISSED");
    std::printf("  [Xvfb %.2f %%", cpu->xvfb);
    if (wine_) std::printf(", wineserver %.2f %%", cpu->wineserver);
    std::printf("]\n");
    std::printf("RESULT window=\"%s\" cpu=\"%s\" percent=%.2f xvfb=%.2f wineserver=%.2f\n", label_, what,
                cpu->program, cpu->xvfb, cpu->wineserver);
    std::fflush(stdout);
    return true;
  }

  void save(const std::string& name) {
    last_.save_ppm(options_.work / ((wine_ ? "windows-" : "linux-") + name + ".ppm"));
  }

  bool fail(const char* what, const std::string& name) {
    if (window_id_) {
      if (auto pixels = display_->capture(*window_id_))
        pixels->save_ppm(options_.work / (name + "-failed.ppm"));
    }
    std::fprintf(stderr, "window bench (%s): %s (screenshot and logs in %s)\n", label_, what,
                 options_.work.c_str());
    return false;
  }

  const WindowBenchOptions& options_;
  const WindowBuild* build_ = nullptr;
  bool wine_ = false;
  const char* label_ = "";
  std::string display_name_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> server_;
  std::optional<XDisplay> display_;
  std::optional<unsigned long> window_id_;
  std::optional<ResidentShares> shares_;
  Pixels last_;
};

}  // namespace

int run_window_bench(const WindowBenchOptions& options) { return Bench(options).run(); }

}  // namespace varnel::bench
