#pragma once
// What the frame update needs of the window shell.

#include <functional>

namespace varnel {

// Asks the window for one more frame; callable from any thread.
using RedrawHandle = std::function<void()>;

class FrameContext {
 public:
  virtual ~FrameContext() = default;
  // Seconds since the program started, growing steadily.
  virtual double input_time() const = 0;
  // Another frame as soon as possible.
  virtual void request_redraw() = 0;
  // Another frame after `seconds` at the latest.
  virtual void request_redraw_after(double seconds) = 0;
  virtual RedrawHandle redraw_handle() = 0;
};

}  // namespace varnel
