#pragma once
// The window benchmark's measurements of one build, each printing its
// figures and RESULT lines; false when the window did not do its part.

#include "window_driver.h"

namespace varnel::bench {

// Start to the main form, CPU while idle on it and peak memory, each beside
// a bare window of the same kind started in turn (window_start_bench.cpp).
bool measure_starts(WindowDriver& driver);

// Under wine: start to the main form with Windows' automatic proxy
// detection on and off, in pairs (window_proxy_bench.cpp).
bool measure_proxy_detection(WindowDriver& driver);

// CPU while a readiness warning is re-checked, and during an installation
// whose mods trickle out (window_cpu_bench.cpp).
bool measure_warning_cpu(WindowDriver& driver);
bool measure_installing_cpu(WindowDriver& driver);

// Memory with a Latin and with a Chinese user name in the path, and peak
// memory during a large installation (window_memory_bench.cpp).
bool measure_script_memory(WindowDriver& driver);
bool measure_large_installation(WindowDriver& driver);

// A frame's time with the accessibility tree recorded and published and
// without, the installer's views drawn in this process without a window
// (window_frame_bench.cpp).
void measure_accessibility_cost();

}  // namespace varnel::bench
