#include "shell/wake_signal.h"

#include <GLFW/glfw3.h>

#include <utility>

namespace varnel {

void WakeSignal::notify() {
  // The lock keeps close() from passing while a post is under way, so GLFW
  // is never called after glfwTerminate().
  std::lock_guard lock(mutex_);
  if (!open_) return;
  pending_ = true;
  glfwPostEmptyEvent();
}

bool WakeSignal::take_pending() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

void WakeSignal::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace varnel
