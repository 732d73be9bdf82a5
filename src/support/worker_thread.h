#pragma once

#include <functional>

namespace varnel {

// Starts `body` on a new, unnamed, detached thread with the default stack
// size. If the system refuses the thread, reports "failed to spawn thread" on
// standard error and ends the process.
void spawn_worker(std::function<void()> body);

}  // namespace varnel
