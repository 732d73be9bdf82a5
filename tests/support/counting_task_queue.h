#pragma once
// A cpp-httplib worker pool that counts each accepted connection as it is
// handed over, so tests and benchmarks can tell whether connections are reused.

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>

namespace varnel::testing {

class CountingTaskQueue final : public httplib::TaskQueue {
 public:
  CountingTaskQueue(std::atomic<std::size_t>& accepted, std::size_t workers)
      : accepted_(accepted), pool_(workers) {}
  void enqueue(std::function<void()> job) override {
    ++accepted_;
    pool_.enqueue(std::move(job));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<std::size_t>& accepted_;
  httplib::ThreadPool pool_;
};

}  // namespace varnel::testing
