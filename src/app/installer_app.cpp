#include "app/installer_app.h"

#include "app/startup_worker.h"
#include "environment/readiness.h"
#include "install/install_worker.h"
#include "platform/platform.h"
#include "support/worker_thread.h"

namespace varnel {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

AppServices default_app_services() {
  AppServices services;
  services.pick_folder = [](const std::string& title) { return platform::pick_folder(title); };
  services.open_url = [](const std::string& url) { platform::open_url(url); };
  services.start_install_worker = [](VersionEntry entry, InstallPaths paths, Sender<InstallEvent> events,
                                     RedrawHandle redraw) {
    spawn_worker([entry = std::move(entry), paths = std::move(paths), events = std::move(events),
                  redraw = std::move(redraw)]() mutable {
      run_install_worker(std::move(entry), std::move(paths), std::move(events), std::move(redraw));
    });
  };
  return services;
}

InstallerApp InstallerApp::create() {
  auto [sender, receiver] = make_channel<StartupMessage>();
  spawn_worker([sender = std::move(sender)]() mutable { run_startup_worker(std::move(sender)); });
  return InstallerApp(std::move(receiver));
}

InstallerApp::InstallerApp(Receiver<StartupMessage> startup_result, AppServices services)
    : startup_result(std::move(startup_result)), services(std::move(services)) {}

void InstallerApp::take_in_updates(FrameContext& context) {
  take_in_startup_result(context);
  take_in_install_events(context);
  recheck_when_due(context);
}

void InstallerApp::take_in_startup_result(FrameContext& context) {
  if (!startup_result) return;
  StartupMessage message = fail("no message");
  switch (startup_result->try_receive(message)) {
    case Received::empty: context.request_redraw(); return;
    case Received::disconnected: startup = startup::Failed{Text::startup_worker_stopped}; break;
    case Received::message:
      if (!message) {
        startup = startup::Failed{message.error().shown()};
        break;
      }
      selected = 0;
      for (std::size_t i = 0; i < message->catalog.versions.size(); ++i) {
        if (message->catalog.versions[i].recommended) {
          selected = i;
          break;
        }
      }
      catalog = std::move(message->catalog);
      paths = std::move(message->paths);
      installed = std::move(message->installed);
      warning = std::move(message->warning);
      startup = startup::Ready{};
      break;
  }
  startup_result.reset();
}

void InstallerApp::take_in_install_events(FrameContext& context) {
  if (!install_events) return;
  InstallEvent event;
  while (true) {
    Received received = install_events->try_receive(event);
    if (received == Received::message) {
      apply(event);
      continue;
    }
    // A worker that vanished without its final word would otherwise leave
    // the window spinning for ever.
    if (received == Received::disconnected && std::holds_alternative<phase::Installing>(phase)) {
      phase = phase::Failed{Text::installation_stopped};
    }
    break;
  }
  if (std::holds_alternative<phase::Done>(phase) || std::holds_alternative<phase::Failed>(phase)) {
    install_events.reset();
  }
  context.request_redraw();
}

void InstallerApp::apply(const InstallEvent& event) {
  std::visit(Overloaded{
                 [&](const install_event::Status& status) {
                   if (auto* installing = std::get_if<phase::Installing>(&phase))
                     installing->message = status.text;
                 },
                 [&](const install_event::Progress& progress) {
                   if (auto* installing = std::get_if<phase::Installing>(&phase)) {
                     installing->progress = progress.fraction;
                   }
                 },
                 [&](const install_event::Finished&) { phase = phase::Done{}; },
                 [&](const install_event::Failed& failed) { phase = phase::Failed{failed.message}; },
             },
             event);
}

void InstallerApp::recheck_when_due(FrameContext& context) {
  if (!std::holds_alternative<startup::Ready>(startup) || !std::holds_alternative<phase::Idle>(phase) ||
      !warning) {
    return;
  }
  double now = context.input_time();
  if (now >= next_recheck) {
    recheck();
    next_recheck = now + recheck_interval_seconds;
  }
  context.request_redraw_after(recheck_interval_seconds);
}

void InstallerApp::recheck() {
  if (!paths) return;
  InstallPaths copy = *paths;
  warning = readiness_warning(copy);
  installed = read_installed(copy.state_dir);
}

void InstallerApp::change_minecraft_folder(const std::filesystem::path& folder) {
  InstallPaths changed = derive_paths(folder, paths->appdata_dir);
  warning = readiness_warning(changed);
  installed = read_installed(changed.state_dir);
  paths = std::move(changed);
}

void InstallerApp::choose_minecraft_folder(const std::string& title) {
  auto folder = services.pick_folder(title);
  if (folder) change_minecraft_folder(*folder);
}

void InstallerApp::start_installation(FrameContext& context) {
  VersionEntry entry = selected_entry();
  InstallPaths paths_copy = *paths;
  auto [sender, receiver] = make_channel<InstallEvent>();
  install_events = std::move(receiver);
  phase = phase::Installing{Text::starting, -1.0F};
  services.start_install_worker(std::move(entry), std::move(paths_copy), std::move(sender),
                                context.redraw_handle());
}

WindowText InstallerApp::action_label() const {
  if (!installed) return Text::install;
  return WindowText(Text::update_to, {selected_entry().modpack_version});
}

}  // namespace varnel
