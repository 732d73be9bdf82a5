#pragma once
// What an installation reports while it runs; the window listens.

#include <variant>

#include "support/window_texts.h"

namespace varnel {

namespace install_event {
struct Status {
  WindowText text;
};
// -1.0 when the size of the current download is not announced.
struct Progress {
  float fraction;
};
struct Finished {};
// The failure's outermost message.
struct Failed {
  WindowText message;
};
}  // namespace install_event

using InstallEvent = std::variant<install_event::Status, install_event::Progress, install_event::Finished,
                                  install_event::Failed>;

}  // namespace varnel
