#include "window_driver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

#include "launcher_absence.h"
#include "measured_process.h"
#include "process_figures.h"

namespace varnel::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t picker_pixels = 3000;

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

}  // namespace

std::string wine_path(const std::filesystem::path& path) {
  std::string text = std::filesystem::absolute(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

Program::Program(const WindowBuild& build, const std::filesystem::path& executable,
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

std::optional<pid_t> Program::pid() {
  if (!pid_ && wine_) pid_ = wine_process(exe_name_);
  return pid_;
}

void Program::stop() {
  if (!child_) return;
  if (wine_ && pid()) {
    // The launcher waits for the program and ends with it.
    ::kill(*pid_, SIGKILL);
    wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid_)); }, 10s);
  }
  child_.reset();
}

bool WindowDriver::start_display() {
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

void WindowDriver::use(const WindowBuild& build, const char* label) {
  build_ = &build;
  wine_ = !build.wine.empty();
  label_ = label;
}

bool WindowDriver::start_server(const std::vector<std::string>& extra) {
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

std::filesystem::path WindowDriver::sandbox(const std::string& name, bool launcher_was_run,
                                            const std::filesystem::path& below) {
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

Program WindowDriver::open_installer(const std::filesystem::path& appdata) {
  wait_for_no_launcher();
  return Program(*build_, build_->demo, appdata, {}, options_.work / "window.log");
}

std::size_t WindowDriver::catalog_answers() const {
  std::ifstream log(options_.work / "server.log");
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);)
    count += line.find("installer-catalog.json") != std::string::npos;
  return count;
}

std::optional<double> WindowDriver::wait_for_window(Program& window, const char* title) {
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

std::optional<StartTimes> WindowDriver::wait_for_form(Program& window) {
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

// Clicks the lowest button of the form, which is "Install"; again if a
// click came before the window could take it.
bool WindowDriver::click_install() {
  // The lowest rows of a colour, as (top, bottom); nothing when absent.
  auto is_button = [](std::uint32_t pixel) {
    return std::find(std::begin(button_colours), std::end(button_colours), pixel) != std::end(button_colours);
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
        capture();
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

bool WindowDriver::capture() {
  if (!window_id_) return false;
  auto pixels = display_->capture(*window_id_);
  if (!pixels) return false;
  last_ = std::move(*pixels);
  return true;
}

std::optional<CpuShares> WindowDriver::cpu_over(Program& window, std::chrono::seconds interval) {
  auto pid = window.pid();
  if (!pid) return std::nullopt;
  auto wineserver = wine_ ? pid_named("wineserver64") : std::nullopt;
  if (wine_ && !wineserver) wineserver = pid_named("wineserver");
  double program_before = cpu_seconds_of(*pid), xvfb_before = xvfb_->cpu_seconds();
  double wineserver_before = wineserver ? cpu_seconds_of(*wineserver) : 0;
  auto started = Clock::now();
  std::this_thread::sleep_for(interval);
  double elapsed = since(started);
  return CpuShares{(cpu_seconds_of(*pid) - program_before) / elapsed * 100,
                   (xvfb_->cpu_seconds() - xvfb_before) / elapsed * 100,
                   wineserver ? (cpu_seconds_of(*wineserver) - wineserver_before) / elapsed * 100 : 0};
}

void WindowDriver::save(const std::string& name) {
  last_.save_ppm(options_.work / ((wine_ ? "windows-" : "linux-") + name + ".ppm"));
}

bool WindowDriver::fail(const char* what, const std::string& name) {
  if (window_id_) {
    if (auto pixels = display_->capture(*window_id_))
      pixels->save_ppm(options_.work / (name + "-failed.ppm"));
  }
  std::fprintf(stderr, "window bench (%s): %s (screenshot and logs in %s)\n", label_, what,
               options_.work.c_str());
  return false;
}

}  // namespace varnel::bench
