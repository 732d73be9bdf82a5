#pragma once
// The system's interfaces for screen readers, answered from the window's
// accessibility tree. On Windows: MSAA (IAccessible) and UI Automation
// providers behind WM_GETOBJECT, and their events. The Linux build is the
// development build and has none.

#include <memory>
#include <vector>

#include "support/accessibility_tree.h"

namespace varnel::platform {

class ScreenReaderAccess {
 public:
  virtual ~ScreenReaderAccess() = default;
  // The window's thread, after each published frame: tells listening
  // readers what `changes` did to `tree`.
  virtual void announce(const std::vector<accessibility::Change>& changes,
                        const accessibility::Tree& tree) = 0;
};

// Answers questions about `native_window` (see native_window.h) from
// `tree` until the result is destroyed, which disconnects every provider
// handed out: a reader still holding one gets an error, not a crash.
std::unique_ptr<ScreenReaderAccess> attach_screen_readers(void* native_window,
                                                          std::shared_ptr<accessibility::SharedTree> tree);

}  // namespace varnel::platform
