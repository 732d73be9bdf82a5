// Fresh starts of the installer and of the bare window in turn, then of the
// bare window without OpenGL and of a program that ends at once.

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measured_process.h"
#include "process_figures.h"
#include "statistics.h"
#include "window_measures.h"

namespace varnel::bench {
namespace {

using namespace std::chrono_literals;

// The report prints count() of this value as seconds, so it has to stay a whole number of seconds:
// 5000ms would be printed as 5000 s.
constexpr auto idle_interval = 5s;
// Percent of one core. The highest round is compared with it, not the median, and a round at
// exactly 1.0 counts as missed.
constexpr double idle_target = 1.0;

// What one program cost in one start: its time to Ready, its CPU over an
// idle interval in Ready and its memory at the end of that interval.
struct Start {
  StartTimes times;
  double cpu_percent = 0;
  double xvfb_percent = 0;
  double wineserver_percent = 0;
  Memory memory;
};

// Rounds to whole milliseconds for the lines printed per round: 0.1234 s becomes "123 ms".
std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  return text;
}

// Turns each item into one number with `figure` and hands the numbers on in their original order.
// Items may be whole starts or plain doubles, as the exit times are.
template <class Item, class Figure>
Spread spread_of(const std::vector<Item>& items, Figure figure) {
  std::vector<double> values;
  for (const Item& item : items) values.push_back(figure(item));
  return Spread::of(values);
}

// CPU over an idle interval after settling, then the memory.
std::optional<Start> idle_figures(WindowDriver& driver, Program& window, const StartTimes& times) {
  // Sleeping before cpu_over keeps the tail of the start-up work out of the idle figure.
  std::this_thread::sleep_for(settle);
  auto cpu = driver.cpu_over(window, idle_interval);
  // Memory is read after the CPU interval, so the peak also covers whatever the program allocated
  // while idle. Without a process id there is nothing to read, and the start fails below.
  auto memory = window.pid() ? memory_of(*window.pid()) : std::nullopt;
  if (!cpu || !memory) {
    driver.fail("the program's process has no figures", "figures");
    return std::nullopt;
  }
  // The three percentages are neighbouring doubles filled in by position, so swapping two of them
  // would still compile and mislabel the report.
  return Start{times, cpu->program, cpu->xvfb, cpu->wineserver, *memory};
}

// `shares` gets what the installer's resident memory is made of.
std::optional<Start> start_installer(WindowDriver& driver, const std::filesystem::path& appdata,
                                     std::optional<ResidentShares>& shares) {
  Program window = driver.open_installer(appdata);
  auto shown = driver.wait_for_form(window);
  if (!shown) {
    driver.fail("the main form did not appear", "startup");
    return std::nullopt;
  }
  // A single pixel of the warning colour is enough to give up the start.
  if (driver.frame().count(warning_colour) > 0) {
    driver.fail("the main form shows a warning", "startup");
    return std::nullopt;
  }
  auto start = idle_figures(driver, window, *shown);
  // idle_figures yields a start only if window.pid() had a value, which the dereference here
  // relies on. Each successful start overwrites `shares`, so the report shows the last one.
  if (start) shares = resident_shares_of(*window.pid());
  return start;
}

std::optional<Start> start_bare(WindowDriver& driver, const std::filesystem::path& appdata) {
  Program window(driver.build(), driver.build().bare, appdata, {}, driver.work() / "bare.log");
  auto mapped = driver.wait_for_window(window, bare_title);
  if (!mapped) {
    driver.fail("the bare window did not appear", "bare");
    return std::nullopt;
  }
  // A mapped window may still be blank. The start therefore counts as drawn only once a capture
  // succeeds and holds at least bare_pixels pixels of the picker's colour; if the capture fails,
  // the old frame is not counted.
  bool drawn =
      wait_until([&] { return driver.capture() && driver.frame().count(picker_colour) >= bare_pixels; }, 60s);
  if (!drawn) {
    driver.fail("the bare window was not drawn", "bare");
    return std::nullopt;
  }
  // Taken before idle_figures, whose settling and idle interval would otherwise be added to the
  // start time. The one moment fills both remaining fields of StartTimes; the report reads
  // catalog_answered for the installer only.
  double ready = since(window.started());
  return idle_figures(driver, window, {*mapped, ready, ready});
}

}  // namespace

// Each round adds one entry to each of the four vectors, and the summary is printed only after the
// last round. The first failure ends the whole measurement, so no summary is ever built from
// incomplete rounds.
bool measure_starts(WindowDriver& driver) {
  const WindowBuild& build = driver.build();
  bool wine = driver.wine();
  int runs = driver.options().runs;
  // Made once, before the loop: every start of every round runs on this same folder.
  auto appdata = driver.sandbox("ready", true);
  // Entry i of both vectors comes from round i, because a failed start returns at once. The paired
  // ratios below depend on this.
  std::vector<Start> installer, bare;
  std::vector<double> no_context_peak, process_start;
  std::optional<ResidentShares> shares;
  for (int round = 0; round < runs; ++round) {
    bool installer_first = round % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      // Round 0 runs the installer at k = 0 and the bare window at k = 1; in round 1
      // installer_first is false, so k = 0 gives the bare window and k = 1 the installer.
      // Alternating keeps one of them from always profiting from what the other has just loaded.
      bool is_installer = (k == 0) == installer_first;
      auto start = is_installer ? start_installer(driver, appdata, shares) : start_bare(driver, appdata);
      if (!start) return false;
      (is_installer ? installer : bare).push_back(*start);
    }
    {
      // The enclosing block ends this Program's lifetime before the next process is timed.
      Program window(build, build.bare, appdata, {"--no-context"}, driver.work() / "bare.log");
      if (!driver.wait_for_window(window, bare_title))
        return driver.fail("the bare window without OpenGL did not appear", "bare");
      // One second is enough of a pause here, since only the memory peak is taken and no CPU
      // interval follows.
      std::this_thread::sleep_for(1s);
      auto memory = window.pid() ? memory_of(*window.pid()) : std::nullopt;
      if (!memory) return driver.fail("the bare window without OpenGL has no memory figures", "bare");
      no_context_peak.push_back(memory->peak_kib / kib_per_mib);
    }
    // With no window to wait for, the wall time is the bare cost of starting and ending a process.
    // Under wine the command goes through the launcher, so that wine's own start-up is included.
    std::vector<std::string> argv = {build.bare.string(), "--exit"};
    if (wine)
      argv = {build.wine.string(), build.launcher.string(), wine_path(appdata), wine_path(build.bare),
              "--exit"};
    ProcessCost ended = run_measured(argv, false, false);
    if (ended.exit_code != 0) return driver.fail("a program that ends at once failed", "exit");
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
    // Output to a pipe or file is buffered in blocks, so without the flush a long run would show
    // no progress.
    std::fflush(stdout);
  }

  auto ready_ms = [](const Start& s) { return s.times.ready * 1000; };
  Spread installer_ready = spread_of(installer, ready_ms), bare_ready = spread_of(bare, ready_ms);
  // Ratios are formed within a round and only then summarised, which is not the same as dividing
  // two medians. Installer times of 300, 500 and 400 against 100, 250 and 400 give ratios 3, 2 and
  // 1 with median 2, while the medians give 400 / 250 = 1.6.
  std::vector<double> start_ratios, peak_ratios;
  for (std::size_t i = 0; i < installer.size(); ++i) {
    start_ratios.push_back(installer[i].times.ready / bare[i].times.ready);
    // The cast forces a floating-point division: 150 over 100 must give 1.5, not 1.
    peak_ratios.push_back(static_cast<double>(installer[i].memory.peak_kib) / bare[i].memory.peak_kib);
  }
  Spread start_ratio = Spread::of(start_ratios), peak_ratio = Spread::of(peak_ratios);
  auto peak_mib = [](const Start& s) { return s.memory.peak_kib / kib_per_mib; };
  Spread installer_peak = spread_of(installer, peak_mib), bare_peak = spread_of(bare, peak_mib);
  Spread no_context = Spread::of(no_context_peak);
  Spread exit_ms = spread_of(process_start, [](double s) { return s * 1000; });
  Spread idle = spread_of(installer, [](const Start& s) { return s.cpu_percent; });

  std::printf("  median (lowest–highest) of %d rounds:\n", runs);
  std::printf("  start to Ready: installer %s ms; bare window to its first frame %s ms; paired ratio %s\n",
              installer_ready.text("%.0f").c_str(), bare_ready.text("%.0f").c_str(),
              start_ratio.text("%.2f").c_str());
  std::printf("    (installer: window mapped after %s ms, catalog answered after %s ms)\n",
              spread_of(installer, [](const Start& s) { return s.times.mapped * 1000; }).text("%.0f").c_str(),
              spread_of(installer, [](const Start& s) { return s.times.catalog_answered * 1000; })
                  .text("%.0f")
                  .c_str());
  std::printf("  start to exit of a program that ends at once%s: %s ms\n",
              wine ? " (wine's own start-up, through the same launcher)" : "", exit_ms.text("%.0f").c_str());
  // The verdict uses idle.high: rounds of 0.4, 0.5 and 1.2 % print MISSED although their median is
  // 0.5. The Xvfb figure is the one taken during the installer's starts.
  std::printf(
      "  CPU in Ready over %lld s: installer %s %% of one core (target < %.0f %%) %s; bare window %s %%; "
      "Xvfb %s %%",
      static_cast<long long>(idle_interval.count()), idle.text("%.2f").c_str(), idle_target,
      idle.high < idle_target ? "met" : "MISSED",
      spread_of(bare, [](const Start& s) { return s.cpu_percent; }).text("%.2f").c_str(),
      spread_of(installer, [](const Start& s) { return s.xvfb_percent; }).text("%.2f").c_str());
  if (wine) {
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
  // The three parts add up to the installer's median because the inner terms cancel: with medians
  // of 180, 150 and 60 MiB they are 60, 90 and 30. Being differences of medians from separate
  // processes, they are estimates and could even come out negative.
  std::printf(
      "    of the installer's %.1f MiB: %.1f MiB %s, %.1f MiB the OpenGL context with Mesa's software "
      "renderer (llvmpipe), %.1f MiB the installer's own\n",
      installer_peak.median, no_context.median,
      wine ? "wine and the window without OpenGL" : "the process and the window without OpenGL",
      bare_peak.median - no_context.median, installer_peak.median - bare_peak.median);
  if (shares) {
    std::printf(
        "    resident in Ready by mapping (last start): %.1f MiB in the renderer's libraries (Mesa, LLVM, "
        "GL dispatch), %.1f MiB other files, %.1f MiB anonymous\n",
        shares->renderer_libraries_kib / kib_per_mib, shares->other_files_kib / kib_per_mib,
        shares->anonymous_kib / kib_per_mib);
  }
  // Repeats the main figures on a single line of key=value pairs, with the same formats as the
  // text above.
  std::printf(
      "RESULT window=\"%s\" ready_ms=%s bare_ready_ms=%s start_ratio=%s exit_ms=%s idle_cpu=%s "
      "peak_mib=%s bare_peak_mib=%s no_context_peak_mib=%s peak_ratio=%s\n",
      driver.label(), installer_ready.text("%.0f").c_str(), bare_ready.text("%.0f").c_str(),
      start_ratio.text("%.2f").c_str(), exit_ms.text("%.0f").c_str(), idle.text("%.2f").c_str(),
      installer_peak.text("%.1f").c_str(), bare_peak.text("%.1f").c_str(), no_context.text("%.1f").c_str(),
      peak_ratio.text("%.2f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace varnel::bench
