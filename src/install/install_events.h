#pragma once
// What an installation reports while it runs; the window listens.

#include <string>
#include <string_view>
#include <variant>

namespace varnel {

namespace install_event {
struct Status {
  std::string text;
};
// -1.0 when the size of the current download is not announced.
struct Progress {
  float fraction;
};
struct Finished {};
struct Failed {
  std::string message;
};
}  // namespace install_event

// Shown when the install worker ends without its final message.
inline constexpr std::string_view install_worker_stopped_message =
    "The installation stopped unexpectedly. Please retry.";

using InstallEvent = std::variant<install_event::Status, install_event::Progress, install_event::Finished,
                                  install_event::Failed>;

}  // namespace varnel
