#include "shell/redraw_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnel {
namespace {

constexpr double never = RedrawSchedule::never;
constexpr double step = RedrawSchedule::shortest_frame_interval;

// Draws the frames that follow one another without a wait of more than a
// second, as the loop would, and returns how many there were.
int draw_pending_frames(RedrawSchedule& schedule, double& now) {
  int frames = 0;
  while (frames < 100 && schedule.next_frame_time() <= now + 1.0) {
    now = std::max(now, schedule.next_frame_time());
    schedule.begin_frame(now);
    ++frames;
  }
  return frames;
}

TEST(RedrawScheduleTest, IdleWindowWaitsForEventsAfterAFewFrames) {
  RedrawSchedule schedule;
  double now = 0.0;
  EXPECT_TRUE(schedule.frame_due(now));
  EXPECT_EQ(draw_pending_frames(schedule, now), RedrawSchedule::frames_after_input);
  EXPECT_EQ(schedule.next_frame_time(), never);

  // Any input brings the same few frames, enough for a click to land.
  schedule.note_input();
  EXPECT_EQ(draw_pending_frames(schedule, now), RedrawSchedule::frames_after_input);
  EXPECT_EQ(schedule.next_frame_time(), never);
}

TEST(RedrawScheduleTest, RequestsBringFramesAtOnceOrWhenDue) {
  RedrawSchedule schedule;
  double now = 0.0;
  draw_pending_frames(schedule, now);
  now += 5.0;

  schedule.request_now();
  EXPECT_TRUE(schedule.frame_due(now));
  schedule.begin_frame(now);
  EXPECT_EQ(schedule.next_frame_time(), never) << "a request lasts one frame";

  schedule.request_at(now + 1.5);
  schedule.request_at(now + 3.0);
  EXPECT_FALSE(schedule.frame_due(now + 1.4));
  EXPECT_TRUE(schedule.frame_due(now + 1.5)) << "the earliest request counts";
  schedule.begin_frame(now + 1.5);
  EXPECT_EQ(schedule.next_frame_time(), never) << "each frame asks again for what it still needs";
}

TEST(RedrawScheduleTest, ContinuousRequestsArePacedNotSpun) {
  RedrawSchedule schedule;
  double now = 10.0;
  schedule.begin_frame(now);
  schedule.request_now();
  EXPECT_FALSE(schedule.frame_due(now));
  EXPECT_DOUBLE_EQ(schedule.next_frame_time(), now + step);
  schedule.note_input();
  EXPECT_DOUBLE_EQ(schedule.next_frame_time(), now + step);
  schedule.request_at(now + 0.001);
  EXPECT_DOUBLE_EQ(schedule.next_frame_time(), now + step);
}

}  // namespace
}  // namespace varnel
