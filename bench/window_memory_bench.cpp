// The window's memory: on the main form with a Latin and with a Chinese user
// name in the path, and during a large installation started from it.

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "statistics.h"
#include "window_measures.h"

namespace varnel::bench {
namespace {

using namespace std::chrono_literals;

constexpr int large_runs = 3;

}  // namespace

// Resident memory of the window on the main form, with a Latin and with a
// Chinese user name in the path (whose glyphs come from a font of the
// system), alternately, three starts each.
bool measure_script_memory(WindowDriver& driver) {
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
          driver.sandbox(std::string("user-") + c.name, true,
                         std::filesystem::path("Users") / c.user / "AppData" / "Roaming");
      Program window = driver.open_installer(appdata);
      if (!driver.wait_for_form(window)) return driver.fail("the main form did not appear", "memory");
      std::this_thread::sleep_for(1s);
      auto memory = memory_of(*window.pid());
      if (!memory) return driver.fail("the window has no memory figures", "memory");
      c.resident_kib.push_back(memory->resident_kib);
      c.peak_kib.push_back(memory->peak_kib);
      if (&c == &cases[1]) driver.save("ready-chinese-path");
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

// Peak memory in Ready and after an installation of 5 × 200 MiB started
// from the window, in the same process; the installation's time from the
// click to the completion message beside it.
bool measure_large_installation(WindowDriver& driver) {
  std::vector<double> ready_peak, done_peak, ratio, seconds;
  for (int run = 0; run < large_runs; ++run) {
    Program window = driver.open_installer(driver.sandbox("large", true));
    if (!driver.wait_for_form(window)) return driver.fail("the main form did not appear", "large");
    std::this_thread::sleep_for(1s);
    auto before = memory_of(*window.pid());
    auto clicked = Clock::now();
    if (!before || !driver.click_install()) return driver.fail("the installation did not start", "large");
    bool done = wait_until(
        [&] {
          return driver.capture() && driver.frame().count(done_colour) >= 10 &&
                 driver.frame().count(progress_colour) == 0;
        },
        300s);
    if (!done) return driver.fail("the large installation did not finish", "large");
    seconds.push_back(since(clicked));
    auto after = memory_of(*window.pid());
    if (!after) return driver.fail("the window has no memory figures", "large");
    driver.save("large-done");
    ready_peak.push_back(before->peak_kib / kib_per_mib);
    done_peak.push_back(after->peak_kib / kib_per_mib);
    ratio.push_back(done_peak.back() / ready_peak.back());
    std::printf(
        "  5 x 200 MiB from the window, run %d: peak %.1f MiB in Ready, %.1f MiB after the installation "
        "(%.2f s from the click to the completion message)\n",
        run + 1, ready_peak.back(), done_peak.back(), seconds.back());
    std::fflush(stdout);
    window.stop();
    std::filesystem::remove_all(driver.work() / "appdata-large");
  }
  Spread ready = Spread::of(ready_peak), done = Spread::of(done_peak), paired = Spread::of(ratio);
  std::printf(
      "  peak memory (VmHWM) with an installation of 5 x 200 MiB started from the window: %s MiB "
      "(in Ready %s MiB; paired ratio %s: the installation adds %.1f MiB); click to completion %s s\n",
      done.text("%.1f").c_str(), ready.text("%.1f").c_str(), paired.text("%.3f").c_str(),
      done.median - ready.median, Spread::of(seconds).text("%.2f").c_str());
  std::printf("RESULT window=\"%s\" large_peak_mib=%s large_ready_peak_mib=%s large_ratio=%s large_s=%s\n",
              driver.label(), done.text("%.1f").c_str(), ready.text("%.1f").c_str(),
              paired.text("%.3f").c_str(), Spread::of(seconds).text("%.2f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace varnel::bench
