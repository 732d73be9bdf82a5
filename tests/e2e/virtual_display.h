#pragma once
// A private X server (Xvfb) for one test, and what the tests do on it: find
// the installer's window, take its picture, click into it, close it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/image.h"

namespace varnel::e2e {

using WindowId = unsigned long;

class VirtualDisplay {
 public:
  // Starts Xvfb on the first free display number. Throws when it cannot.
  VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // A mapped top-level window with exactly this title.
  std::optional<WindowId> find_window(const std::string& title);
  // The window that `window` declares itself a dialog of (WM_TRANSIENT_FOR).
  std::optional<WindowId> owner_of(WindowId window);
  // The window's pixels, or nothing while it cannot be read.
  std::optional<Image> capture(WindowId window);
  // Moves the pointer to (x, y) inside the window and clicks the left button.
  void click(WindowId window, int x, int y);
  // Moves the pointer to the screen's far corner, outside any window.
  void move_pointer_to_corner();
  // Gives the window the keyboard focus, types `text` and presses Return.
  void type_line(WindowId window, const std::string& text);
  // Gives the window the keyboard focus and presses and releases each of
  // `keys` (xdotool's key names, such as "Tab" or "shift+Tab") in turn.
  void press_keys(WindowId window, const std::vector<std::string>& keys);
  // The display's resolution for programs started from now on, as desktops
  // set it (Xft.dpi; 96 is 100 %, 192 is 200 %).
  void set_dpi(int dpi);
  // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
  void close_window(WindowId window);

 private:
  struct Connection;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  std::unique_ptr<Connection> connection_;
};

// True when Xvfb and xdotool are installed.
bool virtual_display_available();

}  // namespace varnel::e2e
