// The window's CPU while a readiness warning is re-checked and while an
// installation runs.

#include <cstdio>
#include <optional>
#include <thread>

#include "window_measures.h"

namespace varnel::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto measured = 10s;
constexpr double warning_target = 3.0;

bool print_cpu(WindowDriver& driver, const char* what, Program& window, std::optional<double> target) {
  std::this_thread::sleep_for(settle);
  auto cpu = driver.cpu_over(window, measured);
  if (!cpu) return driver.fail("the program's process has no figures", "cpu");
  driver.capture();
  std::printf("  CPU over %lld s, %s: %.2f %% of one core", static_cast<long long>(measured.count()), what,
              cpu->program);
  if (target) std::printf(" (target < %.0f %%) %s", *target, cpu->program < *target ? "met" : "MISSED");
  std::printf("  [Xvfb %.2f %%", cpu->xvfb);
  if (driver.wine()) std::printf(", wineserver %.2f %%", cpu->wineserver);
  std::printf("]\n");
  std::printf("RESULT window=\"%s\" cpu=\"%s\" percent=%.2f xvfb=%.2f wineserver=%.2f\n", driver.label(),
              what, cpu->program, cpu->xvfb, cpu->wineserver);
  std::fflush(stdout);
  return true;
}

}  // namespace

bool measure_warning_cpu(WindowDriver& driver) {
  // The launcher was never run: the form warns and re-checks.
  Program window = driver.open_installer(driver.sandbox("warning", false));
  if (!driver.wait_for_form(window)) return driver.fail("the main form did not appear", "warning");
  if (driver.frame().count(warning_colour) == 0)
    return driver.fail("the main form shows no warning", "warning");
  return print_cpu(driver, "Ready with the warning (re-check every 1.5 s)", window, warning_target);
}

// An installation that lasts: mod bodies trickle out.
bool measure_installing_cpu(WindowDriver& driver) {
  Program window = driver.open_installer(driver.sandbox("installing", true));
  if (!driver.wait_for_form(window)) return driver.fail("the main form did not appear", "install");
  if (!driver.click_install()) return driver.fail("the installation did not start", "install");
  bool ok = print_cpu(driver, "installing (content server --slow, 200 mods)", window, std::nullopt);
  driver.save("installing");
  return ok;
}

}  // namespace varnel::bench
