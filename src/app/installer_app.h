#pragma once
// The application state that the window shell owns, and its frame update.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/frame_context.h"
#include "app/messages.h"
#include "support/channel.h"

namespace varnel {

namespace startup {
struct Loading {};
struct Ready {};
struct Failed {
  WindowText message;
};
}  // namespace startup
using StartupState = std::variant<startup::Loading, startup::Ready, startup::Failed>;

namespace phase {
struct Idle {};
struct Installing {
  WindowText message;
  // Negative while no fraction is known; otherwise the share done.
  float progress;
};
struct Done {};
struct Failed {
  WindowText message;
};
}  // namespace phase
using Phase = std::variant<phase::Idle, phase::Installing, phase::Done, phase::Failed>;

// What the application asks of the world outside its state: replaced in tests.
struct AppServices {
  std::function<std::optional<std::filesystem::path>(const std::string& title)> pick_folder;
  std::function<void(const std::string& url)> open_url;
  // Starts the install worker on a detached thread.
  std::function<void(VersionEntry, InstallPaths, Sender<InstallEvent>, RedrawHandle)> start_install_worker;
};

// The real folder picker, browser and install worker.
AppServices default_app_services();

inline constexpr double recheck_interval_seconds = 1.5;

class InstallerApp {
 public:
  // Makes the startup channel and starts the startup worker.
  static InstallerApp create();
  // A state waiting for the startup message on `startup_result`.
  explicit InstallerApp(Receiver<StartupMessage> startup_result,
                        AppServices services = default_app_services());

  // The frame update up to the drawing: take in the workers' messages, then
  // re-check a warning when due. The shell lays out the window after it.
  void take_in_updates(FrameContext& context);

  // Runs the readiness checks and reads the installation record again.
  void recheck();
  // Uses another Minecraft folder; game and state folders stay where they are.
  void change_minecraft_folder(const std::filesystem::path& folder);
  // Opens the folder picker, titled `title`, and changes to the chosen
  // folder, if any.
  void choose_minecraft_folder(const std::string& title);
  // Starts an installation of the selected entry into a copy of `paths`.
  void start_installation(FrameContext& context);
  // The install action's wording: "Install" or "Update to " + version.
  WindowText action_label() const;
  const VersionEntry& selected_entry() const { return catalog->versions.at(selected); }

  std::optional<Receiver<StartupMessage>> startup_result;
  std::optional<Receiver<InstallEvent>> install_events;
  std::optional<Catalog> catalog;
  std::optional<InstallPaths> paths;
  std::optional<Installed> installed;
  std::optional<WindowText> warning;
  StartupState startup = startup::Loading{};
  Phase phase = phase::Idle{};
  std::size_t selected = 0;
  double next_recheck = 0.0;

  AppServices services;

 private:
  void take_in_startup_result(FrameContext& context);
  void take_in_install_events(FrameContext& context);
  void apply(const InstallEvent& event);
  void recheck_when_due(FrameContext& context);
};

}  // namespace varnel
