#pragma once
// A hidden window and a tree such as the installer's form shows, for the
// tests of the screen readers' interfaces. Windows only.
#ifdef _WIN32

#include <windows.h>

#include "support/accessibility_tree.h"

namespace varnel::testing {

// A top-level window that is never shown, away from the screen's corner,
// with a client area of 640 by 600 pixels; its messages go to the system's
// default handling until something hooks them.
class HiddenWindow {
 public:
  HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  ~HiddenWindow();
  HWND handle() const { return window_; }

 private:
  HWND window_;
};

// The form with the version list open, the action button unavailable, an
// installation's status, spinner and bar, and a footer link that the open
// list lies over.
accessibility::Tree sample_tree();

}  // namespace varnel::testing
#endif  // _WIN32
