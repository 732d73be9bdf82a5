#pragma once
// The frame update's view of the window shell.

#include <memory>

#include "app/frame_context.h"
#include "shell/redraw_schedule.h"
#include "shell/wake_signal.h"

namespace varnel {

class ShellFrameContext final : public FrameContext {
 public:
  ShellFrameContext(RedrawSchedule& schedule, std::shared_ptr<WakeSignal> wake)
      : schedule_(schedule), wake_(std::move(wake)) {}

  // ImGui's clock: the sum of the frames' time steps since the start.
  double input_time() const override;
  void request_redraw() override;
  void request_redraw_after(double seconds) override;
  RedrawHandle redraw_handle() override;

 private:
  RedrawSchedule& schedule_;
  std::shared_ptr<WakeSignal> wake_;
};

}  // namespace varnel
