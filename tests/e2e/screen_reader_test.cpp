// The Windows program as a screen reader meets it: a second Windows process
// under wine (tests/support/screen_reader_client) reads the window through
// MSAA and UI Automation, listens to its events and presses its controls,
// while the program installs from the local content server into a sandbox.
// Wine 8.0's UI Automation client offers no Invoke and no events, so the
// actions and events go through MSAA here; the Windows build's own tests
// call the UI Automation providers directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "e2e/content_server_process.h"
#include "e2e/installer_window.h"
#include "e2e/reference_frame.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"
#include "e2e/window_reading.h"
#include "environment/install_paths.h"
#include "support/language.h"

namespace varnel::e2e {
namespace {

// One MSAA element as the client prints it.
struct Shown {
  std::string role;
  std::string name;
  std::string value;
  std::string states;
  bool has(const std::string& state) const {
    std::string list = "," + states + ",";
    return list.find("," + state + ",") != std::string::npos;
  }
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

Shown parse(const std::string& line) {
  auto fields = split(line, '\t');
  fields.resize(4);
  return {fields[0], fields[1], fields[2], fields[3]};
}

struct Window {
  std::string name;
  std::vector<Shown> elements;

  const Shown* find(const std::string& role, const std::string& name_start) const {
    for (const Shown& element : elements) {
      if (element.role == role && element.name.starts_with(name_start)) return &element;
    }
    return nullptr;
  }
  std::vector<const Shown*> all(const std::string& role) const {
    std::vector<const Shown*> found;
    for (const Shown& element : elements) {
      if (element.role == role) found.push_back(&element);
    }
    return found;
  }
};

class ScreenReaderEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VARNEL_E2E_WINDOWS_SCREEN_READER_CLIENT
    GTEST_SKIP() << "this build was not given a Windows build to test";
#else
    if (!virtual_display_available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    sandbox.emplace(PathStyle::wine);
    program = windows_demo_program(*sandbox);
    if (!program) GTEST_SKIP() << "this build was not given a Windows build to test";
    // An unimplemented call ends the process at once instead of waiting in
    // wine's debugger.
    program->environment["WINEDLLOVERRIDES"] = overrides;
    display.emplace();
    clean_up();
#endif
  }

  void TearDown() override {
    watcher.reset();
    clean_up();
  }

  void clean_up() {
    if (program && !program->cleanup.empty()) {
      run_command(program->cleanup, ChildOptions{.environment = program->environment});
    }
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::filesystem::path log(const std::string& what) const { return artifact(name() + "-" + what + ".log"); }

  std::map<std::string, std::string> client_environment() const {
    auto environment = program->environment;
    environment["DISPLAY"] = display->name();
    return environment;
  }

  std::vector<std::string> client_command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command;
#ifdef VARNEL_E2E_WINDOWS_SCREEN_READER_CLIENT
    command = {VARNEL_E2E_WINE, VARNEL_E2E_WINDOWS_SCREEN_READER_CLIENT};
#endif
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  // Runs the client to its end; its lines.
  std::vector<std::string> client(const std::vector<std::string>& arguments) const {
    CommandResult result =
        run_command(client_command(arguments), ChildOptions{.environment = client_environment()});
    auto lines = split(result.output, '\n');
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    if (result.exit_code != 0) {
      throw std::runtime_error("the screen reader client failed (" + std::to_string(result.exit_code) +
                               "): " + result.output);
    }
    return lines;
  }

  Window read() const {
    Window window;
    auto lines = client({"dump"});
    if (lines.empty()) return window;
    window.name = parse(lines.front()).name;
    for (std::size_t i = 1; i < lines.size(); ++i) window.elements.push_back(parse(lines[i]));
    return window;
  }

  // Reads the window until `shown` holds for what it shows.
  Window read_until(const std::string& what, const std::function<bool(const Window&)>& shown) const {
    std::optional<Window> last;
    try {
      return *wait_until(what, [&]() -> std::optional<Window> {
        last = read();
        return shown(*last) ? last : std::nullopt;
      });
    } catch (const std::runtime_error&) {
      if (last) {
        std::ofstream out(artifact(name() + "-last-read.txt"));
        for (const Shown& element : last->elements) {
          out << element.role << '\t' << element.name << '\t' << element.value << '\t' << element.states
              << '\n';
        }
      }
      throw;
    }
  }

  // Starts listening to the window's events; they go to the watch log.
  void watch() {
    std::ofstream(log("events")).close();
    watcher = std::make_unique<ChildProcess>(
        client_command({"watch"}),
        ChildOptions{.environment = client_environment(), .output = log("events")});
    wait_until("the event hook", [&] { return !events().empty() && events().front() == "watching"; });
  }

  std::vector<std::string> events() const {
    std::ifstream in(log("events"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> events_of(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& line : events()) {
      if (line.starts_with(kind + "\t")) found.push_back(line.substr(kind.size() + 1));
    }
    return found;
  }

  static constexpr const char* overrides = "mscoree,mshtml=;winedbg.exe=d";

  std::optional<Sandbox> sandbox;
  std::optional<InstallerProgram> program;
  std::optional<VirtualDisplay> display;
  std::unique_ptr<ChildProcess> watcher;
};

bool form_read(const Window& window) {
  const Shown* install = window.find("button", "Install");
  return install != nullptr && !install->has("unavailable");
}

TEST_F(ScreenReaderEndToEndTest, AReaderFollowsTheWholeInstallationAndInstallsThroughTheInterface) {
  ContentServerProcess server({"--slow", "--hold-catalog", "--hold-fabric-profile"}, log("server"));
  InstallerWindow window(*display, *program, log("program"));

  // While the catalog is on its way.
  Window loading = read_until("the loading view", [](const Window& shown) {
    return shown.find("text", "Loading versions…") != nullptr;
  });
  EXPECT_EQ(loading.name, "Varnel Client Installer");
  EXPECT_EQ(loading.find("button", "Install"), nullptr);
  const Shown* spinner = loading.find("animation", "");
  ASSERT_NE(spinner, nullptr) << "the busy indicator";
  EXPECT_TRUE(spinner->has("busy"));
  EXPECT_EQ(loading.all("link").size(), 2U) << "the footer's links";
  server.release_catalog();

  Window ready = read_until("the main form", form_read);
  const Shown* picker = ready.find("combo box", "Minecraft version");
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->value.empty()) << "the selected version is read out";
  EXPECT_TRUE(picker->has("collapsed"));
  EXPECT_TRUE(picker->has("focusable"));
  const Shown* change_folder = ready.find("button", "Change folder…");
  ASSERT_NE(change_folder, nullptr);
  EXPECT_TRUE(change_folder->has("focusable"));
  EXPECT_NE(ready.find("text", "Minecraft folder:"), nullptr);
  EXPECT_TRUE(ready.find("button", "Install")->has("focusable"));
  ASSERT_EQ(ready.all("link").size(), 2U);
  for (const Shown* link : ready.all("link")) EXPECT_TRUE(link->has("focusable")) << link->name;

  // Tab walks the focusable elements in reading order, each stop an event.
  watch();
  std::vector<std::string> stops;
  for (const Shown& element : ready.elements) {
    if (element.has("focusable")) stops.push_back(element.name);
  }
  for (std::size_t i = 0; i < stops.size(); ++i) {
    display->press_keys(window.window(), {"Tab"});
    wait_until("the focus event of Tab stop " + std::to_string(i + 1),
               [&] { return events_of("focus").size() >= i + 1; });
  }
  std::vector<std::string> focused;
  for (const std::string& line : events_of("focus")) focused.push_back(parse(line).name);
  EXPECT_EQ(focused, stops);

  // Another version, chosen through the picker's interface.
  client({"press", "Minecraft version"});
  Window open = read_until("the open version list", [](const Window& shown) {
    return shown.all("list item").size() >= 2 &&
           shown.find("combo box", "Minecraft version")->has("expanded");
  });
  const Shown* other = nullptr;
  for (const Shown* item : open.all("list item")) {
    if (!item->has("selected")) {
      other = item;
      break;
    }
  }
  ASSERT_NE(other, nullptr);
  const std::string chosen = other->name;
  client({"select", chosen});
  Window changed = read_until("the chosen version", [&](const Window& shown) {
    const Shown* now = shown.find("combo box", "Minecraft version");
    return now != nullptr && now->value == chosen && shown.all("list item").empty();
  });

  // The action button's default action installs, with neither mouse nor key.
  client({"press", "Install"});

  // A step without a measure: the status text with the busy indicator after
  // it, held there while the Fabric profile is on its way.
  Window fabric = read_until("the Fabric step", [](const Window& shown) {
    return shown.find("text", "Installing Fabric…") != nullptr && shown.find("animation", "") != nullptr;
  });
  EXPECT_EQ(fabric.find("button", "Install"), nullptr);
  EXPECT_EQ(fabric.find("progress bar", ""), nullptr);
  auto status = std::find_if(fabric.elements.begin(), fabric.elements.end(), [](const Shown& element) {
    return element.role == "text" && element.name.starts_with("Installing Fabric…");
  });
  ASSERT_NE(status, fabric.elements.end());
  ASSERT_NE(std::next(status), fabric.elements.end());
  EXPECT_EQ(std::next(status)->role, "animation") << "the busy indicator is read right after the status";
  EXPECT_TRUE(std::next(status)->has("busy"));
  wait_until("the Fabric step's event", [&] {
    auto live = events_of("live");
    return std::any_of(live.begin(), live.end(), [](const std::string& line) {
      return parse(line).name.starts_with("Installing Fabric…");
    });
  });
  server.release_fabric_profile();

  Window installing = read_until("the progress bar", [](const Window& shown) {
    const Shown* bar = shown.find("progress bar", "");
    return bar != nullptr && bar->value.ends_with("%") && shown.find("text", "Downloading mods…") != nullptr;
  });
  EXPECT_EQ(installing.find("button", "Install"), nullptr);

  Window done = read_until("the completion text",
                           [](const Window& shown) { return shown.find("text", "Done!") != nullptr; });
  EXPECT_TRUE(std::filesystem::exists(sandbox->state_dir() / "installed.json"));
  EXPECT_EQ(done.find("progress bar", ""), nullptr);
  wait_until("the completion's event", [&] {
    auto live = events_of("live");
    return std::any_of(live.begin(), live.end(),
                       [](const std::string& line) { return parse(line).name.starts_with("Done!"); });
  });
  auto live = events_of("live");
  EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](const std::string& line) {
    return parse(line).name.starts_with("Downloading mods…");
  })) << "the status line's changes are announced on the way";
  EXPECT_EQ(window.close(), 0);
}

TEST_F(ScreenReaderEndToEndTest, AFailureIsReadAndRetryReturnsToTheForm) {
  ContentServerProcess server({"--fault", "wrong-digest"}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  read_until("the main form", form_read);
  watch();
  client({"press", "Install"});
  Window failed =
      read_until("the failure", [](const Window& shown) { return shown.find("button", "Retry") != nullptr; });
  EXPECT_NE(failed.find("text", "A mod download was corrupted"), nullptr);
  wait_until("the failure's event", [&] {
    auto live = events_of("live");
    return std::any_of(live.begin(), live.end(), [](const std::string& line) {
      return parse(line).name.starts_with("A mod download was corrupted");
    });
  });

  client({"press", "Retry"});
  Window again = read_until("the form after Retry", form_read);
  EXPECT_EQ(again.find("button", "Retry"), nullptr);
  EXPECT_EQ(window.close(), 0);
}

TEST_F(ScreenReaderEndToEndTest, AStartupFailureIsRead) {
  // No content server: the version list cannot be fetched.
  InstallerWindow window(*display, *program, log("program"));
  Window failed = read_until("the startup failure", [](const Window& shown) {
    return shown.find("text", "Couldn't start up:") != nullptr;
  });
  EXPECT_EQ(failed.find("button", "Install"), nullptr);
  EXPECT_EQ(window.close(), 0);
}

TEST_F(ScreenReaderEndToEndTest, UiAutomationReadsTheSameTree) {
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  read_until("the main form", form_read);
  display->press_keys(window.window(), {"Tab"});
  read_until("the first Tab stop", [](const Window& shown) {
    return std::any_of(shown.elements.begin(), shown.elements.end(),
                       [](const Shown& element) { return element.has("focused"); });
  });

  auto lines = client({"uia"});
  struct Read {
    int control_type;
    std::string name, automation_id, flags;
  };
  std::vector<Read> read;
  for (const std::string& line : lines) {
    auto fields = split(line, '\t');
    fields.resize(4);
    read.push_back({std::stoi(fields[0]), fields[1], fields[2], fields[3]});
  }
  auto find = [&](const std::string& name) -> const Read* {
    for (const Read& element : read) {
      if (element.name == name) return &element;
    }
    return nullptr;
  };
  const Read* install = find("Install");
  ASSERT_NE(install, nullptr) << ::testing::PrintToString(lines);
  EXPECT_EQ(install->control_type, 50000) << "a button";
  EXPECT_FALSE(install->automation_id.empty());
  EXPECT_NE(install->flags.find("focusable"), std::string::npos);
  const Read* picker = find("Minecraft version");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->control_type, 50003) << "a combo box";
  EXPECT_EQ(picker->automation_id, "version_picker");
  const Read* change_folder = find("Change folder…");
  ASSERT_NE(change_folder, nullptr);
  EXPECT_EQ(change_folder->flags, "focusable,focused") << "the first Tab stop";
  EXPECT_EQ(std::count_if(read.begin(), read.end(),
                          [](const Read& element) { return element.control_type == 50005; }),
            2)
      << "the footer's links";
  std::vector<std::string> ids;
  for (const Read& element : read) ids.push_back(element.automation_id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "automation ids are distinct";
  EXPECT_EQ(window.close(), 0);
}

// Wine takes the display language from the locale, as Windows has it from
// the player's settings: in German, Brazilian Portuguese and Japanese the
// window draws its texts in that language (judged glyph by glyph), a
// reader is told them, and the player installs through them; in Arabic,
// which has no catalog, everything is as in English.
TEST_F(ScreenReaderEndToEndTest, InThePlayersDisplayLanguageTheWindowAndItsReaderSpeakItAndInstall) {
  ContentServerProcess server({}, log("server"));
  auto catalog = parse_catalog(server.get("/modpacks/varnel-client/installer-catalog.json"));
  ASSERT_TRUE(catalog) << catalog.error().whole_chain();
  const InstallerProgram english = *program;
  struct Case {
    const char* locale;
    const char* tag;  // the language the program should speak
    bool installs;
  };
  for (const auto& c : {Case{"de_DE.UTF-8", "de", true}, Case{"pt_BR.UTF-8", "pt-BR", true},
                        Case{"ja_JP.UTF-8", "ja", true}, Case{"ar_EG.UTF-8", "en", false}}) {
    SCOPED_TRACE(c.locale);
    const Language& language = language_for(std::vector<std::string>{c.tag});
    ASSERT_EQ(language.tag(), c.tag);
    auto say = [&](Text text) { return std::string(language.text(text)); };
    sandbox.emplace(PathStyle::wine);
    program = in_locale(*windows_demo_program(*sandbox), c.locale, say(Text::window_title));
    program->environment["WINEDLLOVERRIDES"] = english.environment.at("WINEDLLOVERRIDES");
    program->environment["VARNEL_TEST_WINDOW_TITLE"] = program->title;
    InstallerWindow window(*display, *program, log(std::string(c.tag) + "-program"));

    Reference reference(*catalog,
                        derive_paths(sandbox->as_seen_by_program(sandbox->minecraft_dir()),
                                     sandbox->as_seen_by_program(sandbox->appdata())),
                        language);
    auto form = wait_for_glyphs(
        window, name() + "-" + c.tag, reference.proportional_runs(), reference.atlas(),
        [](const Image& image) { return footer_shown(image) && action_button(image).has_value(); });
    ASSERT_TRUE(form);

    Window ready = read_until("the main form", [&](const Window& shown) {
      return shown.find("button", say(Text::install)) != nullptr;
    });
    EXPECT_EQ(ready.name, say(Text::window_title));
    for (auto [role, text] :
         {std::pair{"text", Text::subtitle}, std::pair{"text", Text::minecraft_folder},
          std::pair{"button", Text::change_folder}, std::pair{"combo box", Text::minecraft_version},
          std::pair{"link", Text::terms_of_service}, std::pair{"link", Text::privacy_policy}}) {
      const Shown* element = ready.find(role, say(text));
      ASSERT_NE(element, nullptr) << role << " " << say(text);
      EXPECT_EQ(element->name, say(text));
    }

    if (c.installs) {
      client({"press", say(Text::install)});
      read_until("the completion text", [&](const Window& shown) {
        const Shown* done = shown.find("text", say(Text::done));
        return done != nullptr && shown.find("button", say(Text::install)) == nullptr;
      });
      EXPECT_TRUE(std::filesystem::exists(sandbox->state_dir() / "installed.json"));
    }
    EXPECT_EQ(window.close(), 0);
    clean_up();
  }
}

}  // namespace
}  // namespace varnel::e2e
