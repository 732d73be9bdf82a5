#include "e2e/installer_window.h"

#include <stdexcept>

namespace varnel::e2e {

std::filesystem::path artifact(const std::string& name) {
  std::filesystem::path folder = VARNEL_E2E_ARTIFACTS;
  std::filesystem::create_directories(folder);
  return folder / name;
}

InstallerProgram native_demo_program(const Sandbox& sandbox) {
  return {.name = "native",
          .command = {VARNEL_E2E_PROGRAM},
          .environment = {{"APPDATA", sandbox.appdata().string()}, {"LC_ALL", "C.UTF-8"}}};
}

std::optional<InstallerProgram> windows_demo_program(const Sandbox& sandbox) {
#ifdef VARNEL_E2E_WINDOWS_PROGRAM
  std::map<std::string, std::string> wine = {{"WINEPREFIX", VARNEL_E2E_WINE_PREFIX}, {"LC_ALL", "C.UTF-8"}};
  return InstallerProgram{
      .name = "windows",
      .paths = PathStyle::wine,
      .command = {VARNEL_E2E_WINE, VARNEL_E2E_WINDOWS_LAUNCHER, sandbox.as_seen_by_program(sandbox.appdata()),
                  wine_path(VARNEL_E2E_WINDOWS_PROGRAM)},
      .environment = wine,
      .cleanup = {"wineserver", "-k"},
  };
#else
  (void)sandbox;
  return std::nullopt;
#endif
}

InstallerProgram with_failing_window(InstallerProgram program) {
  if (program.paths == PathStyle::native) {
    program.command.front() = VARNEL_E2E_FAILING_PROGRAM;
  } else {
#ifdef VARNEL_E2E_WINDOWS_FAILING_PROGRAM
    program.command.back() = wine_path(VARNEL_E2E_WINDOWS_FAILING_PROGRAM);
#endif
  }
  return program;
}

InstallerProgram in_locale(InstallerProgram program, const std::string& locale, const std::string& title) {
  program.environment["LC_ALL"] = locale;
  // Not looked at in the C locale; in another one it would come first.
  program.environment["LANGUAGE"] = "";
  program.title = title;
  return program;
}

InstallerWindow::InstallerWindow(VirtualDisplay& display, const InstallerProgram& program,
                                 const std::filesystem::path& log)
    : display_(display) {
  auto environment = program.environment;
  environment["DISPLAY"] = display.name();
  process_ = std::make_unique<ChildProcess>(program.command,
                                            ChildOptions{.environment = environment, .output = log});
  window_ = *wait_until("the installer's window", [&]() -> std::optional<WindowId> {
    if (!process_->running()) throw std::runtime_error("the installer ended before its window appeared");
    return display_.find_window(program.title);
  });
}

Image InstallerWindow::wait_for(const std::string& what, const Shown& shown,
                                std::chrono::milliseconds limit) {
  std::optional<Image> last;
  try {
    return *wait_until(
        what,
        [&]() -> std::optional<Image> {
          if (!process_->running()) throw std::runtime_error("the installer ended while waiting for " + what);
          auto image = display_.capture(window_);
          if (image) last = image;
          return image && shown(*image) ? image : std::nullopt;
        },
        limit);
  } catch (const std::runtime_error&) {
    if (last) last->save_png(artifact("timed-out.png"));
    throw;
  }
}

Image InstallerWindow::click_until(const Box& button, const std::string& what, const Shown& changed) {
  for (int attempt = 1;; ++attempt) {
    display_.click(window_, button.centre_x(), button.centre_y());
    try {
      return wait_for(what, changed, attempt < 3 ? std::chrono::seconds(10) : patience);
    } catch (const std::runtime_error&) {
      if (attempt >= 3) throw;
    }
  }
}

int InstallerWindow::close() {
  display_.close_window(window_);
  auto code = process_->wait_for_exit(patience);
  if (!code) throw std::runtime_error("the installer did not end after its window was closed");
  return *code;
}

}  // namespace varnel::e2e
