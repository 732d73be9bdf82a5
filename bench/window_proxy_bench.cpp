// Start to Ready of the Windows program with Windows' "Automatically
// detect settings" on, as a fresh Windows has it, against the same start
// with it off: the cost of looking for WPAD on a network that has none.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "measured_process.h"
#include "statistics.h"
#include "support/windows_proxy_settings.h"
#include "window_measures.h"

namespace varnel::bench {
namespace {

// Writes the prefix's proxy settings as Windows' proxy page does; removes
// them when `detect` is nothing.
bool set_detection(const WindowDriver& driver, std::optional<bool> detect) {
  std::vector<std::string> argv = {driver.build().wine.string(), "reg"};
  std::string key = std::string("HKCU\\") + testing::connections_key;
  if (detect) {
    std::string value = testing::default_connection_settings({.auto_detect = *detect});
    argv.insert(argv.end(), {"add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                             testing::hex_digits(value), "/f"});
  } else {
    argv.insert(argv.end(), {"delete", key, "/v", "DefaultConnectionSettings", "/f"});
  }
  return run_measured(argv, false, false, true).exit_code == 0 || !detect;
}

}  // namespace

bool measure_proxy_detection(WindowDriver& driver) {
  int runs = driver.options().runs;
  auto appdata = driver.sandbox("proxy-detection", true);
  std::vector<double> on, off, ratios;
  for (int round = 0; round < runs; ++round) {
    bool on_first = round % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      bool detect = (k == 0) == on_first;
      if (!set_detection(driver, detect))
        return driver.fail("the proxy settings could not be written", "proxy");
      Program window = driver.open_installer(appdata);
      auto shown = driver.wait_for_form(window);
      if (!shown) return driver.fail("the main form did not appear", "proxy");
      (detect ? on : off).push_back(shown->ready * 1000);
    }
    ratios.push_back(on.back() / off.back());
    std::printf("  round %d (detection %s first): Ready with detection on %.0f ms, off %.0f ms\n", round + 1,
                on_first ? "on" : "off", on.back(), off.back());
    std::fflush(stdout);
  }
  // As the prefix was: no settings, which wine reads as detection on.
  set_detection(driver, std::nullopt);

  Spread with = Spread::of(on), without = Spread::of(off), ratio = Spread::of(ratios);
  std::printf(
      "  start to Ready with automatic proxy detection on (no WPAD on the network): %s ms; off: %s ms; "
      "paired ratio on/off %s\n",
      with.text("%.0f").c_str(), without.text("%.0f").c_str(), ratio.text("%.2f").c_str());
  std::printf("RESULT proxy_detection window=\"%s\" on_ms=%s off_ms=%s ratio=%s\n", driver.label(),
              with.text("%.0f").c_str(), without.text("%.0f").c_str(), ratio.text("%.2f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace varnel::bench
