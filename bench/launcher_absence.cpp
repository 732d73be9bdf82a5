#include "launcher_absence.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "environment/readiness.h"

namespace varnel::bench {

bool wait_for_no_launcher() {
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (!is_launcher_running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fputs("a process named like the Minecraft launcher keeps running\n", stderr);
  return false;
}

}  // namespace varnel::bench
