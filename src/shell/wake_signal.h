#pragma once
// Lets any thread wake the frame loop for one more frame.

#include <mutex>

namespace varnel {

class WakeSignal {
 public:
  // Marks a frame as wanted and wakes the loop out of its wait. Does nothing
  // once the window is gone, so workers may keep their handles for ever.
  void notify();
  // Whether a frame was asked for since the last call; frame loop only.
  bool take_pending();
  // Called before GLFW shuts down: no notify() runs past this point.
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
  bool pending_ = false;
};

}  // namespace varnel
