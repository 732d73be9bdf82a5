// The whole program as a player meets it: the demo build on a virtual
// display, installing from the local content server into a sandboxed
// APPDATA, driven by clicks and judged from screenshots and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "e2e/content_server_process.h"
#include "e2e/installation_checks.h"
#include "e2e/installation_steps.h"
#include "e2e/installer_window.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"
#include "e2e/window_reading.h"
#include "support/temp_dir.h"

namespace varnel::e2e {
namespace {

using testing::read_text;
using testing::write_text;

// Each test runs the demo build of this machine and, where the build was
// given one, the Windows demo build under wine.
class InstallerEndToEndTest : public ::testing::TestWithParam<PathStyle> {
 protected:
  void SetUp() override {
    if (!virtual_display_available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    sandbox.emplace(GetParam());
    auto chosen =
        GetParam() != PathStyle::native ? windows_demo_program(*sandbox) : native_demo_program(*sandbox);
    if (!chosen) GTEST_SKIP() << "this build was not given a Windows build to test";
    program = *chosen;
    display.emplace();
    // Also before: a wine server started without this display (by the unit
    // tests) would give the program no desktop to open its window on.
    clean_up();
  }

  void TearDown() override { clean_up(); }

  void clean_up() {
    if (program && !program->cleanup.empty()) {
      run_command(program->cleanup, ChildOptions{.environment = program->environment});
    }
  }

  // Test and program, as file names of the artifacts.
  std::string name() const {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    return test;
  }
  std::filesystem::path log(const std::string& what) const { return artifact(name() + "-" + what + ".log"); }
  std::filesystem::path picture(const std::string& what) const {
    return artifact(name() + "-" + what + ".png");
  }

  std::optional<Sandbox> sandbox;
  std::optional<InstallerProgram> program;
  std::optional<VirtualDisplay> display;
};

// A player who moved from the older launcher to the current one has both
// launcher files: the profile goes into each, and the update replaces it in
// each.
TEST_P(InstallerEndToEndTest, InstallsThenUpdatesToTheNextRelease) {
  sandbox->set_launcher_files(LauncherFiles::both);
  ContentServerProcess server({"--slow", "--hold-catalog"}, log("server"));
  InstallerWindow window(*display, *program, log("first-run"));

  // While the catalog is on its way: the header and the loading line, no form.
  Image loading = window.wait_for("the loading view", [](const Image& image) {
    return footer_shown(image) && shows(image, colours::text_white, 200) && panel_buttons(image).empty();
  });
  loading.save_png(picture("loading"));
  server.release_catalog();

  Image ready = window.wait_for("the main form", form_ready);
  ready.save_png(picture("ready"));
  EXPECT_EQ(ready.width(), 540);
  EXPECT_EQ(ready.height(), 400);
  Box install = *action_button(ready);

  // The slow mod downloads keep the progress bar on screen for a while.
  Image installing =
      window.click_until(install, "the progress bar in the middle of the mods", [](const Image& image) {
        auto progress = progress_shown(image);
        return progress && *progress > 0.3 && *progress < 0.8;
      });
  installing.save_png(picture("installing"));

  wait_until("installed.json",
             [&] { return std::filesystem::exists(sandbox->state_dir() / "installed.json"); });
  Image done = window.wait_for("the completion message", done_shown);
  done.save_png(picture("done"));

  ServedRelease first = served_release(server);
  EXPECT_EQ(first.entry["modpack_version"], "2.4.0");
  expect_installed(*sandbox, server, first);
  for (const std::string& request : server.requests()) {
    EXPECT_EQ(request.find("varnel-server-sync"), std::string::npos) << "a server-only mod was fetched";
  }
  auto created_in = [&](const std::filesystem::path& file) {
    return launcher_profiles(*sandbox, file)["profiles"]["ombrix-varnel-client"]["created"]
        .get<std::string>();
  };
  const std::string created = created_in(sandbox->launcher_profiles());
  const std::string created_microsoft_store = created_in(sandbox->launcher_profiles_microsoft_store());
  EXPECT_EQ(window.close(), 0);

  // The player changes a setting and adds a mod of their own; then the
  // next release of the pack comes out.
  write_text(sandbox->game_dir() / "config/varnel-client.toml", "[hud]\nshow_fps = false\n");
  write_text(sandbox->game_dir() / "mods/my-own-minimap.jar", "the player's own mod");
  server.set_pack_version(2);
  ServedRelease second = served_release(server);
  ASSERT_EQ(second.entry["modpack_version"], "2.5.0");

  InstallerWindow again(*display, *program, log("second-run"));
  Image update_ready = again.wait_for("the form offering the update", form_ready);
  update_ready.save_png(picture("update-ready"));
  Box update = *action_button(update_ready);
  // "Update to 2.5.0" is much wider than "Install".
  EXPECT_GT(update.width(), install.width() + 40);

  again.click_until(update, "the update to start", [](const Image& image) { return !action_button(image); });
  wait_until("installed.json of 2.5.0", [&] {
    // Read while the program may be writing it.
    auto record = nlohmann::json::parse(read_text(sandbox->state_dir() / "installed.json"), nullptr, false);
    return record.is_object() && record["modpack_version"] == "2.5.0";
  });
  again.wait_for("the completion message after the update", done_shown);

  expect_installed(*sandbox, server, second,
                   {.edited = {"config/varnel-client.toml"}, .added = {"mods/my-own-minimap.jar"}});
  EXPECT_EQ(read_text(sandbox->game_dir() / "config/varnel-client.toml"), "[hud]\nshow_fps = false\n");
  EXPECT_EQ(read_text(sandbox->game_dir() / "mods/my-own-minimap.jar"), "the player's own mod");
  // Dropped by the new release, and the old release's own branding jar.
  EXPECT_FALSE(std::filesystem::exists(sandbox->game_dir() / "mods/indium-1.0.34.jar"));
  EXPECT_FALSE(std::filesystem::exists(sandbox->game_dir() / "mods/varnel-branding-2.4.0.jar"));
  EXPECT_EQ(created_in(sandbox->launcher_profiles()), created);
  EXPECT_EQ(created_in(sandbox->launcher_profiles_microsoft_store()), created_microsoft_store);
  EXPECT_EQ(again.close(), 0);
}

// The launcher that the Microsoft Store and the download page install keeps
// only launcher_profiles_microsoft_store.json: the form has no warning, and
// the profile goes into that file alone.
TEST_P(InstallerEndToEndTest, InstallsForTheCurrentLauncherAlone) {
  sandbox->set_launcher_files(LauncherFiles::microsoft_store);
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form without a warning", form_ready);
  EXPECT_FALSE(shows(ready, colours::warning_orange));

  install_until_done(window, ready, *sandbox);
  expect_installed(*sandbox, server, served_release(server));
  EXPECT_FALSE(std::filesystem::exists(sandbox->launcher_profiles()));
  EXPECT_EQ(window.close(), 0);
}

TEST_P(InstallerEndToEndTest, AModWhoseFirstAddressFailsComesFromTheNext) {
  ContentServerProcess server({"--fault", "missing-first-url"}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);

  install_until_done(window, ready, *sandbox);

  ServedRelease release = served_release(server);
  expect_installed(*sandbox, server, release);
  auto requests = server.requests();
  for (const std::string& path : release.client_paths()) {
    std::string file = path.substr(path.find('/') + 1);
    auto asked = [&](const std::string& line) { return std::count(requests.begin(), requests.end(), line); };
    EXPECT_EQ(asked("GET /offline-mirror/mods/" + file + " 404"), 1) << file;
    EXPECT_EQ(asked("GET /mods/" + file + " 200"), 1) << file;
  }
  EXPECT_EQ(window.close(), 0);
}

TEST_P(InstallerEndToEndTest, ACorruptedModFailsTheRunAndRetryReturnsToTheForm) {
  ContentServerProcess server({"--fault", "wrong-digest"}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);
  Box install = *action_button(ready);

  Image failed = window.click_until(install, "the failure view", failure_shown);
  failed.save_png(picture("failed"));

  const std::string line =
      "[install error] A mod download was corrupted (mods/entityculling-fabric-1.6.6.jar). Please retry.";
  std::string logged = read_text(sandbox->state_dir() / "install.log");
  EXPECT_TRUE(logged.starts_with(line)) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_TRUE(logged.ends_with("\n"));
  // The mods before the broken one are in place; nothing after them was
  // written, and the launcher's file is untouched.
  EXPECT_TRUE(std::filesystem::exists(sandbox->game_dir() / "mods/fabric-api-0.102.0.jar"));
  EXPECT_FALSE(std::filesystem::exists(sandbox->state_dir() / "installed.json"));
  EXPECT_FALSE(std::filesystem::exists(sandbox->versions_dir()));
  EXPECT_EQ(read_text(sandbox->launcher_profiles()), launcher_profiles_before);

  // "Retry" brings back the form with the same "Install" button.
  Image again = window.click_until(*action_button(failed), "the form after Retry", form_ready);
  again.save_png(picture("after-retry"));
  Box reinstall = *action_button(again);
  EXPECT_EQ(reinstall.width(), install.width());
  EXPECT_EQ(reinstall.top, install.top);

  // A second failed run appends a second line.
  window.click_until(reinstall, "the failure view again", failure_shown);
  logged = read_text(sandbox->state_dir() / "install.log");
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
  EXPECT_EQ(window.close(), 0);
}

// A player without a mouse: Tab to the version picker, open it with Space,
// choose the next version with the arrow and Enter, Tab to "Install" and
// press Enter.
TEST_P(InstallerEndToEndTest, InstallsByKeyboardAlone) {
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);
  EXPECT_FALSE(focus_frame_around(ready, *action_button(ready)));

  // The open list covers the button below it and marks the chosen version
  // with a row as wide as the list.
  display->press_keys(window.window(), {"Tab", "Tab", "space"});
  window.wait_for("the open version list", [](const Image& image) {
    auto marked = action_button(image);
    return marked && marked->width() > 250;
  });
  display->press_keys(window.window(), {"Down", "Return", "Tab"});
  Image focused = window.wait_for("the focus frame around Install", [](const Image& image) {
    return form_ready(image) && focus_frame_around(image, *action_button(image));
  });
  focused.save_png(picture("focused"));
  display->press_keys(window.window(), {"Return"});
  wait_until("installed.json",
             [&] { return std::filesystem::exists(sandbox->state_dir() / "installed.json"); });
  window.wait_for("the completion message", done_shown).save_png(picture("done"));
  expect_installed(*sandbox, server, served_release(server, "1.20.6"));
  EXPECT_EQ(window.close(), 0);
}

// Schools and companies keep AppData on a network share: the Windows
// program installs there as on a drive, and the launcher's profile names the
// share. (An update and a failure's log line on a share are tested in the
// pipeline's tests under wine.)
class NetworkShareEndToEndTest : public InstallerEndToEndTest {};

TEST_P(NetworkShareEndToEndTest, InstallsIntoAppDataOnAShare) {
#ifdef VARNEL_E2E_WINE_PREFIX
  if (!std::filesystem::exists(std::filesystem::path(VARNEL_E2E_WINE_PREFIX) / "dosdevices/unc/localhost/z$"))
    GTEST_SKIP() << "the wine prefix has no share (scripts/windows/wine_prefix.sh makes it)";
#endif
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);
  install_until_done(window, ready, *sandbox).save_png(picture("done"));
  expect_installed(*sandbox, server, served_release(server));
  EXPECT_EQ(window.close(), 0);
}

// No window at all: the player is told why. A Windows program has no
// console, so it also shows the text in a message box and waits there;
// wine's trace of message boxes gives the text the box shows.
TEST_P(InstallerEndToEndTest, AWindowThatCannotOpenIsReported) {
  const std::string text = "Error: couldn't open the window: Invalid window size 0x400";
  InstallerProgram failing = with_failing_window(*program);
  failing.environment["DISPLAY"] = display->name();
  if (GetParam() == PathStyle::native) {
    auto result = run_command(failing.command, ChildOptions{.environment = failing.environment});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, text + "\n");
    return;
  }
  failing.environment["WINEDEBUG"] = "+msgbox";
  ChildProcess process(failing.command,
                       ChildOptions{.environment = failing.environment, .output = log("program")});
  WindowId box =
      *wait_until("the message box", [&] { return display->find_window("Varnel Client Installer"); });
  // Dark letters right of the icon, above the button.
  auto image = wait_until("the message box's text", [&]() -> std::optional<Image> {
    auto shot = display->capture(box);
    if (!shot) return std::nullopt;
    int dark = 0;
    for (int y = 0; y < shot->height() / 2; ++y) {
      for (int x = 60; x < shot->width(); ++x) {
        Colour pixel = shot->at(x, y);
        dark += pixel.red < 80 && pixel.green < 80 && pixel.blue < 80 ? 1 : 0;
      }
    }
    return dark >= 50 ? shot : std::nullopt;
  });
  image->save_png(picture("message-box"));
  EXPECT_LT(image->height(), 300) << "a message box, not the installer's window";
  EXPECT_TRUE(process.running()) << "the program waits for the player";
  display->press_keys(box, {"Return"});
  auto code = process.wait_for_exit(patience);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  std::string output = read_text(log("program"));
  EXPECT_NE(output.find("MSGBOX_OnInit L\"" + text + "\""), std::string::npos) << output;
  // Standard error in text mode, as Windows' C runtime writes it.
  EXPECT_NE(output.find(text + "\r\n"), std::string::npos) << output;
}

// A machine without OpenGL 3, made by limiting Mesa's OpenGL (which wine's
// OpenGL runs on as well): the window opens on the context it is given,
// draws exactly what it draws with OpenGL 3, and installs.
class LimitedOpenGlEndToEndTest : public InstallerEndToEndTest {};

TEST_P(LimitedOpenGlEndToEndTest, TheWindowLooksTheSameAndInstalls) {
  ContentServerProcess server({}, log("server"));
  for (const char* version : {"2.1", "1.4"}) {
    SCOPED_TRACE(std::string("OpenGL ") + version);
    std::string limit = std::string("opengl-") + version;
    // Each limit in a sandbox of its own, whose path the form shows: below a
    // Chinese user name, whose glyphs come from a font of the system, so the
    // font atlas is uploaded anew while the window is open.
    sandbox.emplace(GetParam(), std::filesystem::path("Users") / "\u5F20\u4F1F" / "AppData" / "Roaming");
    program =
        GetParam() != PathStyle::native ? *windows_demo_program(*sandbox) : native_demo_program(*sandbox);

    InstallerWindow reference(*display, *program, log(limit + "-reference"));
    Image expected = reference.wait_for("the main form with OpenGL 3", form_ready);
    EXPECT_EQ(reference.close(), 0);
    clean_up();

    InstallerProgram limited = *program;
    limited.environment["MESA_GL_VERSION_OVERRIDE"] = version;
    InstallerWindow window(*display, limited, log(limit));
    Image ready = window.wait_for("the main form", form_ready);
    ready.save_png(picture(limit + "-ready"));
    EXPECT_EQ(ready.width(), expected.width());
    EXPECT_EQ(ready.height(), expected.height());
    EXPECT_EQ(ready.differing_pixels(expected), 0);

    install_until_done(window, ready, *sandbox).save_png(picture(limit + "-done"));
    expect_installed(*sandbox, server, served_release(server));
    EXPECT_EQ(window.close(), 0);
    clean_up();
  }
}

// A context with small textures (Windows' own OpenGL 1.1 renderer takes
// 1024 pixels a side), made by a preloaded library that answers
// GL_MAX_TEXTURE_SIZE and refuses larger uploads: the window draws what it
// draws without a limit. Under 1024 every view matches pixel for pixel at
// 100 % and 200 %; under 256, where the sharpest glyphs of a scaled or
// Chinese form no longer fit, the window still shows its texts, also when
// the driver claims more than it takes.
class TextureLimitEndToEndTest : public InstallerEndToEndTest {
 protected:
  void SetUp() override {
#ifdef VARNEL_E2E_SANITIZED
    // AddressSanitizer insists on coming first among the libraries a
    // program loads, so the texture limit cannot be preloaded into a
    // sanitized program. The Windows program under wine is not sanitized.
    if (GetParam() == PathStyle::native) GTEST_SKIP() << "no preloaded library in a sanitized program";
#endif
    InstallerEndToEndTest::SetUp();
  }
};

// Letters drawn from less sharp glyphs have few pixels of exactly their
// colour; these views are told by colours near it.
bool shows_near(const Image& image, Colour colour) {
  int near = 0;
  for (int y = 0; y < central_panel_bottom(image); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      Colour pixel = image.at(x, y);
      near += std::abs(pixel.red - colour.red) + std::abs(pixel.green - colour.green) +
                          std::abs(pixel.blue - colour.blue) <
                      60
                  ? 1
                  : 0;
    }
  }
  return near >= 10;
}

// Pixels that differ by more than the rounding of where a glyph lies in
// the atlas: which glyphs the atlas holds, and so where, depends on which
// texts a run happened to show before (an installation's messages), and a
// glyph sampled at another place comes out a level brighter or darker at a
// pixel or two.
int differing_beyond_rounding(const Image& actual, const Image& wanted) {
  if (actual.width() != wanted.width() || actual.height() != wanted.height())
    return actual.differing_pixels(wanted);
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      Colour a = actual.at(x, y);
      Colour b = wanted.at(x, y);
      differing +=
          std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)}) > 1;
    }
  }
  return differing;
}

int bright_pixels(const Image& image) {
  int bright = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      Colour pixel = image.at(x, y);
      bright += pixel.red + pixel.green + pixel.blue > 3 * 200 ? 1 : 0;
    }
  }
  return bright;
}

bool done_roughly(const Image& image) {
  return shows_near(image, colours::done_green) && !action_button(image) && !progress_shown(image);
}

bool failure_roughly(const Image& image) {
  return shows_near(image, colours::failure_red) && action_button(image).has_value();
}

TEST_P(TextureLimitEndToEndTest, ViewsUnderASmallTextureLimitMatchTheUnlimitedOnes) {
  struct Limit {
    int size;      // 0: none
    int reported;  // GL_MAX_TEXTURE_SIZE as the driver answers it; 0: the size
    bool exact;    // whether every pixel must match
  };
  const Limit limits[] = {{0, 0, true}, {1024, 0, true}, {256, 0, false}, {256, 1024, false}};
  struct Texts {
    const char* name;
    const char* user;
  };
  const Texts users[] = {{"latin", "alex"},
                         {"chinese", "\u5F20\u4F1F"},
                         {"cyrillic", "\u0410\u043B\u0435\u043A\u0441\u0435\u0439"}};
  // Wine takes its resolution from its own settings, not from the display.
  std::vector<int> scales = {96};
  if (GetParam() == PathStyle::native) scales.push_back(192);

  struct Views {
    Image ready, installing, done, failed;
  };
  auto run = [&](const ContentServerProcess& server, const Limit& limit, const std::string& name,
                 const std::string& fault) -> Views {
    // The same folder each time, as it was before the installation.
    std::filesystem::remove_all(sandbox->game_dir());
    std::filesystem::remove_all(sandbox->versions_dir());
    write_text(sandbox->launcher_profiles(), launcher_profiles_before);
    InstallerProgram limited = *program;
    if (limit.size > 0) {
      limited.environment["LD_PRELOAD"] = VARNEL_E2E_TEXTURE_LIMIT;
      limited.environment["VARNEL_TEST_MAX_TEXTURE_SIZE"] = std::to_string(limit.size);
      limited.environment["VARNEL_TEST_REPORTED_TEXTURE_SIZE"] = std::to_string(limit.reported);
    }
    // Away from where the last run's button was, which would be hovered.
    display->move_pointer_to_corner();
    Views views{Image(1, 1, {0, 0, 0}), Image(1, 1, {0, 0, 0}), Image(1, 1, {0, 0, 0}),
                Image(1, 1, {0, 0, 0})};
    InstallerWindow window(*display, limited, log(name + fault));
    views.ready = window.wait_for("the main form", form_ready);
    views.ready.save_png(picture(name + "-ready"));
    if (fault.empty()) {
      // The first mod waits half way, so that the bar stays until it is seen.
      server.hold_mods();
      views.installing =
          window.click_until(*action_button(views.ready), "the progress bar",
                             [](const Image& image) { return progress_shown(image).has_value(); });
      server.release_mods();
      views.done = window.wait_for("the completion message", done_roughly);
      views.done.save_png(picture(name + "-done"));
    } else {
      views.failed = window.click_until(*action_button(views.ready), "the failure view", failure_roughly);
      views.failed.save_png(picture(name + "-failed"));
    }
    EXPECT_EQ(window.close(), 0);
    // The wine server stays for the next run on the same display.
    // The library notes each upload it refuses: only a driver that claims
    // more than it takes meets one, and the window answered it.
    std::string output = read_text(log(name + fault));
    EXPECT_EQ(output.find("refused a texture") != std::string::npos, limit.reported > limit.size) << output;
    return views;
  };
  // Rows above the status area, which alone changes while an installation
  // runs, and the footer.
  auto outside_status = [](const Image& image, const Image& ready) {
    int status_top = action_button(ready)->top;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < image.height(); ++y) {
      if (y >= status_top && y < central_panel_bottom(image)) continue;
      for (int x = 0; x < image.width(); ++x) {
        Colour pixel = image.at(x, y);
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(pixel.red), static_cast<std::uint8_t>(pixel.green),
                               static_cast<std::uint8_t>(pixel.blue)});
      }
    }
    int rows = static_cast<int>(rgb.size()) / 3 / image.width();
    return Image(image.width(), rows, std::move(rgb));
  };

  for (const char* fault : {"", "wrong-digest"}) {
    std::vector<std::string> options = {"--hold-mods"};
    if (*fault != '\0') options = {"--fault", fault};
    ContentServerProcess server(options, log(std::string("server-") + (*fault ? fault : "held")));
    for (int dpi : scales) {
      display->set_dpi(dpi);
      for (const Texts& user : users) {
        sandbox.emplace(GetParam(), std::filesystem::path("Users") / user.user / "AppData" / "Roaming");
        program =
            GetParam() != PathStyle::native ? *windows_demo_program(*sandbox) : native_demo_program(*sandbox);
        std::optional<Views> expected;
        for (const Limit& limit : limits) {
          std::string name = std::string(user.name) + "-" + std::to_string(dpi) + "dpi-limit-" +
                             std::to_string(limit.size) + "-reported-" + std::to_string(limit.reported);
          SCOPED_TRACE(name + (*fault ? " with a failing mod" : ""));
          Views shown = run(server, limit, name, *fault ? std::string("-") + fault : "");
          EXPECT_EQ(shown.ready.width(), 540 * dpi / 96);
          if (!expected) {
            expected = std::move(shown);
            continue;
          }
          auto expect_matches = [&](const Image& actual, const Image& wanted, const char* view) {
            if (limit.exact) {
              EXPECT_EQ(differing_beyond_rounding(actual, wanted), 0) << view;
              return;
            }
            // A refused texture shows every glyph as a white block: far
            // more bright pixels than sharper or blurrier letters give.
            double ratio = static_cast<double>(bright_pixels(actual)) / bright_pixels(wanted);
            EXPECT_GT(ratio, 0.6) << view;
            EXPECT_LT(ratio, 1.4) << view;
          };
          expect_matches(shown.ready, expected->ready, "ready");
          if (*fault) {
            expect_matches(shown.failed, expected->failed, "failed");
          } else {
            expect_matches(outside_status(shown.installing, shown.ready),
                           outside_status(expected->installing, expected->ready), "installing");
            expect_matches(shown.done, expected->done, "done");
          }
        }
      }
    }
  }
  display->set_dpi(96);
}

// Windows' own folder dialog, driven under wine: the player keeps the
// launcher's folder elsewhere and chooses it; the installation goes there,
// while the game folder stays below APPDATA.
class FolderPickerEndToEndTest : public InstallerEndToEndTest {};

TEST_P(FolderPickerEndToEndTest, InstallsIntoAFolderChosenInTheSystemsPicker) {
  // Typed into the dialog: ASCII, which xdotool types into wine reliably.
  std::filesystem::path chosen = sandbox->root() / "Games" / "Minecraft Launcher";
  write_text(chosen / "launcher_profiles.json", launcher_profiles_before);
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);
  Box change_folder = panel_buttons(ready).at(0);

  display->click(window.window(), change_folder.centre_x(), change_folder.centre_y());
  const std::string title = "Select your Minecraft folder (the one with launcher_profiles.json)";
  WindowId picker = *wait_until("the folder picker", [&] { return display->find_window(title); });
  // Owned by the installer's window (wine marks an owned window as a dialog
  // of its owner), which waits behind it.
  EXPECT_EQ(display->owner_of(picker), window.window());
  // The dialog fills its lists after it maps; keys before that are lost.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  display->type_line(picker, sandbox->as_seen_by_program(chosen));
  wait_until("the picker to close", [&] { return !display->find_window(title); });

  Image again = window.wait_for("the form with the chosen folder", form_ready);
  install_until_done(window, again, *sandbox).save_png(picture("done"));

  auto profiles = nlohmann::json::parse(read_text(chosen / "launcher_profiles.json"));
  EXPECT_EQ(profiles["profiles"]["ombrix-varnel-client"]["gameDir"],
            sandbox->as_seen_by_program(sandbox->game_dir()));
  EXPECT_TRUE(std::filesystem::exists(chosen / "versions"));
  EXPECT_EQ(read_text(sandbox->launcher_profiles()), launcher_profiles_before);
  EXPECT_FALSE(std::filesystem::exists(sandbox->versions_dir()));
  EXPECT_EQ(window.close(), 0);
}

// A signed Windows build: tests/release/signature_check.sh signs a copy of
// the demo build and names it in VARNEL_E2E_SIGNED_PROGRAM. The signature
// must change nothing that Windows' loader or the program itself reads.
class SignedProgramEndToEndTest : public InstallerEndToEndTest {
 protected:
  void SetUp() override {
    const char* signed_program = std::getenv("VARNEL_E2E_SIGNED_PROGRAM");
    if (signed_program == nullptr) GTEST_SKIP() << "no signed program named (the release check names one)";
    InstallerEndToEndTest::SetUp();
    if (IsSkipped()) return;
    program->command.back() = wine_path(signed_program);
  }
};

TEST_P(SignedProgramEndToEndTest, ReachesTheForm) {
  ContentServerProcess server({}, log("server"));
  InstallerWindow window(*display, *program, log("program"));
  window.wait_for("the main form", form_ready).save_png(picture("ready"));
  EXPECT_EQ(window.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, InstallerEndToEndTest, ::testing::Values(PathStyle::native, PathStyle::wine),
                         [](const ::testing::TestParamInfo<PathStyle>& info) {
                           return info.param == PathStyle::native ? "Native" : "WindowsUnderWine";
                         });
INSTANTIATE_TEST_SUITE_P(Builds, LimitedOpenGlEndToEndTest,
                         ::testing::Values(PathStyle::native, PathStyle::wine),
                         [](const ::testing::TestParamInfo<PathStyle>& info) {
                           return info.param == PathStyle::native ? "Native" : "WindowsUnderWine";
                         });
INSTANTIATE_TEST_SUITE_P(Builds, TextureLimitEndToEndTest,
                         ::testing::Values(PathStyle::native, PathStyle::wine),
                         [](const ::testing::TestParamInfo<PathStyle>& info) {
                           return info.param == PathStyle::native ? "Native" : "WindowsUnderWine";
                         });
INSTANTIATE_TEST_SUITE_P(Builds, NetworkShareEndToEndTest, ::testing::Values(PathStyle::wine_share),
                         [](const auto&) { return std::string("WindowsUnderWine"); });
INSTANTIATE_TEST_SUITE_P(Builds, FolderPickerEndToEndTest, ::testing::Values(PathStyle::wine),
                         [](const ::testing::TestParamInfo<PathStyle>&) { return "WindowsUnderWine"; });
INSTANTIATE_TEST_SUITE_P(Builds, SignedProgramEndToEndTest, ::testing::Values(PathStyle::wine),
                         [](const ::testing::TestParamInfo<PathStyle>&) { return "WindowsUnderWine"; });

}  // namespace
}  // namespace varnel::e2e
