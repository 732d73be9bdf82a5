#pragma once
// Waiting for something the program does on its own time. The limits are
// generous bounds against hangs, never a measure of speed.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace varnel::e2e {

inline constexpr std::chrono::seconds patience{60};
inline constexpr std::chrono::milliseconds poll_interval{50};

// Calls `attempt` until it gives a value (an optional or a bool that is
// set); throws std::runtime_error naming `what` when `limit` has passed.
template <class Attempt>
auto wait_until(const std::string& what, Attempt attempt, std::chrono::milliseconds limit = patience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto result = attempt();
    if (result) return result;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("timed out waiting for " + what);
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace varnel::e2e
