#pragma once
// The installer's demo build running on a virtual display with a sandboxed
// APPDATA: the test looks at its window and clicks into it as a user would.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/image.h"
#include "e2e/polling.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"

namespace varnel::e2e {

// A build of the installer under test: the demo build of this machine, or
// the Windows demo build under wine.
struct InstallerProgram {
  std::string name;
  PathStyle paths = PathStyle::native;
  // The command that starts it with the sandbox's APPDATA.
  std::vector<std::string> command;
  std::map<std::string, std::string> environment;
  // Wine's server for the program's prefix; ended after each test, so that
  // nothing of a failed test lives on.
  std::vector<std::string> cleanup{};
  // The window's title, which is in the program's language.
  std::string title = "Varnel Client Installer";
};

InstallerProgram native_demo_program(const Sandbox& sandbox);
// Nothing when this build was not given a Windows build to test.
std::optional<InstallerProgram> windows_demo_program(const Sandbox& sandbox);
// The same build of the program, compiled with a window that cannot open.
InstallerProgram with_failing_window(InstallerProgram program);
// The program started in `locale` ("de_DE.UTF-8"), from which it takes the
// player's language (under wine through Windows' display languages), with
// its window titled `title`. The programs above run in the C locale, in
// English whatever the tests' own locale.
InstallerProgram in_locale(InstallerProgram program, const std::string& locale, const std::string& title);

class InstallerWindow {
 public:
  using Shown = std::function<bool(const Image&)>;

  // Starts the program and waits for its window to appear.
  InstallerWindow(VirtualDisplay& display, const InstallerProgram& program, const std::filesystem::path& log);

  // Screenshots until one satisfies `shown`, and returns that one. Throws,
  // saving the last screenshot beside the artifacts, when none does.
  Image wait_for(const std::string& what, const Shown& shown, std::chrono::milliseconds limit = patience);

  // Clicks the middle of `button`, again if the window has not changed to
  // `changed` after a while (a click that arrived before the window could
  // take it), and returns the first screenshot that shows the change.
  Image click_until(const Box& button, const std::string& what, const Shown& changed);

  // Closes the window as its close button would; the program's exit code.
  int close();
  WindowId window() const { return window_; }

 private:
  VirtualDisplay& display_;
  std::unique_ptr<ChildProcess> process_;
  WindowId window_ = 0;
};

// Where the end-to-end tests keep their screenshots and logs.
std::filesystem::path artifact(const std::string& name);

}  // namespace varnel::e2e
