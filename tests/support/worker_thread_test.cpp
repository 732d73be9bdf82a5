#include "support/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/channel.h"

namespace varnel {
namespace {

// The body owns its inputs; once it has ended its sender is gone, so the
// channel disconnects after the message.
TEST(WorkerThreadTest, BodyRunsDetachedAndReleasesWhatItOwns) {
  auto [sender, receiver] = make_channel<std::string>();
  spawn_worker([sender = std::move(sender), text = std::string("from the worker")] { sender.send(text); });

  std::string out;
  bool got_message = false;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only against a hang
  while (std::chrono::steady_clock::now() < give_up) {
    auto state = receiver.try_receive(out);
    if (state == Received::disconnected) break;
    if (state == Received::message) {
      EXPECT_EQ(out, "from the worker");
      got_message = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_TRUE(got_message);
  EXPECT_EQ(receiver.try_receive(out), Received::disconnected);
}

}  // namespace
}  // namespace varnel
