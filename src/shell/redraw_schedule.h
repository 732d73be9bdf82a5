#pragma once
// When the frame loop draws: at once when the application asks, for a few
// frames after any input, at a time the application named, and otherwise
// not at all, so an idle window costs no processor time.

#include <limits>

namespace varnel {

class RedrawSchedule {
 public:
  // ImGui's GLFW backend sees a click only in the frame after the release,
  // so one frame per input event is not enough.
  static constexpr int frames_after_input = 3;
  // A cap for continuous redraws where swapping buffers does not wait for
  // the display (no vsync, virtual displays).
  static constexpr double shortest_frame_interval = 1.0 / 60.0;
  static constexpr double never = std::numeric_limits<double>::infinity();

  // Draws the first frames without being asked: ImGui needs a frame to size
  // auto-sized windows.
  RedrawSchedule() { note_input(); }

  void note_input() { extra_frames_ = frames_after_input; }
  void request_now() { now_requested_ = true; }
  void request_at(double time) {
    if (time < deadline_) deadline_ = time;
  }

  // When the next frame is due, in seconds on the loop's clock; `never`
  // when only an event can bring one.
  double next_frame_time() const {
    double wanted = (now_requested_ || extra_frames_ > 0) ? last_frame_ : deadline_;
    double earliest = last_frame_ + shortest_frame_interval;
    return wanted < earliest ? earliest : wanted;
  }
  bool frame_due(double now) const { return next_frame_time() <= now; }

  // A frame starts at `now`: its own requests replace the earlier ones.
  void begin_frame(double now) {
    now_requested_ = false;
    if (extra_frames_ > 0) --extra_frames_;
    deadline_ = never;
    last_frame_ = now;
  }

 private:
  bool now_requested_ = false;
  int extra_frames_ = 0;
  double deadline_ = never;
  double last_frame_ = -never;
};

}  // namespace varnel
