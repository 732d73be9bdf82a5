#include "support/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnel {
namespace {

TEST(ChannelTest, DeliversInOrderThenReportsEmpty) {
  auto [sender, receiver] = make_channel<std::string>();
  EXPECT_TRUE(sender.send("one"));
  EXPECT_TRUE(sender.send("two"));
  std::string out;
  ASSERT_EQ(receiver.try_receive(out), Received::message);
  EXPECT_EQ(out, "one");
  ASSERT_EQ(receiver.try_receive(out), Received::message);
  EXPECT_EQ(out, "two");
  EXPECT_EQ(receiver.try_receive(out), Received::empty);
  EXPECT_TRUE(sender.send("three"));
  ASSERT_EQ(receiver.try_receive(out), Received::message);
  EXPECT_EQ(out, "three");
}

TEST(ChannelTest, DisconnectsOnlyAfterEveryCloneIsGoneAndTheQueueIsDrained) {
  auto [sender, receiver] = make_channel<int>();
  int out = 0;
  {
    Sender<int> clone(sender);
    {
      Sender<int> moved(std::move(sender));  // the moved-from one no longer counts
      moved.send(1);
    }
    EXPECT_EQ(receiver.try_receive(out), Received::message);
    EXPECT_EQ(receiver.try_receive(out), Received::empty) << "the clone still sends";
    clone.send(2);
    clone.send(3);
  }
  ASSERT_EQ(receiver.try_receive(out), Received::message);
  EXPECT_EQ(out, 2);
  ASSERT_EQ(receiver.try_receive(out), Received::message);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(receiver.try_receive(out), Received::disconnected);
  EXPECT_EQ(receiver.try_receive(out), Received::disconnected);
}

TEST(ChannelTest, AssignmentReleasesTheOverwrittenSender) {
  auto [first, first_receiver] = make_channel<int>();
  auto [second, second_receiver] = make_channel<int>();
  first = second;  // first's channel loses its only sender
  int out = 0;
  EXPECT_EQ(first_receiver.try_receive(out), Received::disconnected);
  second = Sender<int>(std::move(first));
  EXPECT_EQ(second_receiver.try_receive(out), Received::empty);
}

TEST(ChannelTest, SendAfterTheReceiverIsGoneReturnsFalse) {
  auto [sender, receiver] = make_channel<std::string>();
  sender.send("dropped with the receiver");
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send("nobody listens"));
  std::string out;
  EXPECT_EQ(receiver.try_receive(out), Received::disconnected);  // moved-from receiver
}

TEST(ChannelTest, ManyProducersLoseNothingAndKeepEachProducersOrder) {
  constexpr int producers = 4;
  constexpr int per_producer = 2000;
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([p, clone = sender] {
      for (int i = 0; i < per_producer; ++i) clone.send({p, i});
    });
  }
  { auto last = std::move(sender); }

  std::vector<int> next(producers, 0);
  std::pair<int, int> out;
  int received = 0;
  // Receive while the producers still run; ends once every clone is gone.
  while (true) {
    auto state = receiver.try_receive(out);
    if (state == Received::disconnected) break;
    if (state == Received::empty) {
      std::this_thread::yield();
      continue;
    }
    EXPECT_EQ(out.second, next[out.first]) << "producer " << out.first;
    next[out.first] = out.second + 1;
    ++received;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(received, producers * per_producer);
}

}  // namespace
}  // namespace varnel
