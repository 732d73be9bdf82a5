// A player behind a school's proxy, with Windows' own proxy settings: the
// Windows program under wine, built with its addresses under
// content.varnel.test, which only the loopback test proxy resolves, so
// that a request past the proxy cannot succeed. The settings are written
// where Windows' proxy page writes them, the current user's
// DefaultConnectionSettings, which wine's WinHTTP reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "e2e/content_server_process.h"
#include "e2e/installation_checks.h"
#include "e2e/installation_steps.h"
#include "e2e/installer_window.h"
#include "e2e/sandbox.h"
#include "e2e/virtual_display.h"
#include "e2e/window_reading.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_proxy.h"
#include "support/test_server.h"
#include "support/windows_proxy_settings.h"

namespace varnel::e2e {
namespace {

using testing::ProxiedRequest;
using testing::TestProxy;
using testing::WindowsProxySettings;

const std::string content_host = testing::proxied_host;

class ProxiedEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VARNEL_E2E_WINDOWS_PROXIED_PROGRAM
    GTEST_SKIP() << "this build was not given a Windows build to test";
#else
    if (!virtual_display_available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    sandbox.emplace(PathStyle::wine);
    program = *windows_demo_program(*sandbox);
    program->command.back() = wine_path(VARNEL_E2E_WINDOWS_PROXIED_PROGRAM);
    display.emplace();
    clean_up();

    certificates = testing::make_test_certificates(certificate_folder.path());
    // The catalog and the pack by plain requests, the Fabric profile (the
    // program's address) and the mods through CONNECT.
    server.emplace(std::vector<std::string>{"--public-url", "http://" + content_host, "--mods-url",
                                            "https://" + content_host, "--tls-port", "0", "--tls-cert",
                                            certificates.cert_file.string(), "--tls-key",
                                            certificates.key_file.string()},
                   log("server"));
    proxy.add_host(content_host + ":80", VARNEL_E2E_PORT);
    const std::string& secure = server->secure_base_url();
    proxy.add_host(content_host + ":443", std::stoi(secure.substr(secure.rfind(':') + 1)));
#endif
  }

  void TearDown() override {
    if (!program) return;
    // Other tests' programs share the prefix: they find no settings.
    set_proxy_settings(std::nullopt);
    clean_up();
  }

  void clean_up() { run_command(program->cleanup, ChildOptions{.environment = program->environment}); }

  // Writes the settings as Windows' proxy page does, or removes them.
  void set_proxy_settings(const std::optional<WindowsProxySettings>& settings) {
    std::vector<std::string> command = {program->command.front(), "reg"};
    std::string key = std::string("HKCU\\") + testing::connections_key;
    if (settings) {
      command.insert(command.end(),
                     {"add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                      testing::hex_digits(testing::default_connection_settings(*settings)), "/f"});
    } else {
      command.insert(command.end(), {"delete", key, "/v", "DefaultConnectionSettings", "/f"});
    }
    // With the display: the wine server this starts is the one the program
    // then opens its window through.
    auto environment = program->environment;
    environment["DISPLAY"] = display->name();
    CommandResult result = run_command(command, ChildOptions{.environment = environment});
    if (settings) {
      ASSERT_EQ(result.exit_code, 0) << result.output;
    }
  }

  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::filesystem::path log(const std::string& what) const { return artifact(name() + "-" + what + ".log"); }

  void install(InstallerWindow& window) {
    Image ready = window.wait_for("the main form", form_ready);
    install_until_done(window, ready, *sandbox).save_png(artifact(name() + "-done.png"));
  }

  // Everything the installation fetched went through the proxy: the
  // catalog and the pack as plain requests for content.varnel.test, the
  // Fabric profile and every mod inside its CONNECT tunnels; and all of
  // it reached the content server, which nothing else could.
  void expect_installed_through_proxy(const ServedRelease& release) {
    // Before the checks below fetch what they compare with.
    std::vector<std::string> served = server->requests();
    expect_installed(*sandbox, *server, release);
    std::vector<std::string> seen;
    for (const ProxiedRequest& request : proxy.requests())
      seen.push_back(request.method + " " + request.target);
    auto saw = [&](const std::string& line) { return std::count(seen.begin(), seen.end(), line); };
    const std::string base = "http://" + content_host;
    EXPECT_EQ(saw("GET " + base + "/modpacks/varnel-client/installer-catalog.json"), 1);
    EXPECT_EQ(saw("GET " + release.entry["mrpack_url"].get<std::string>()), 1);
    EXPECT_GE(saw("CONNECT " + content_host + ":443"), 1);
    EXPECT_EQ(seen.size(), 2 + saw("CONNECT " + content_host + ":443")) << ::testing::PrintToString(seen);

    auto served_once = [&](const std::string& path) {
      return std::count(served.begin(), served.end(), "GET " + path + " 200");
    };
    EXPECT_EQ(served_once("/v2/versions/loader/" + release.entry["mc_version"].get<std::string>() + "/" +
                          release.entry["loader_version"].get<std::string>() + "/profile/json"),
              1);
    for (const std::string& path : release.client_paths()) EXPECT_EQ(served_once("/" + path), 1) << path;
  }

  std::optional<Sandbox> sandbox;
  std::optional<InstallerProgram> program;
  std::optional<VirtualDisplay> display;
  testing::TempDir certificate_folder;
  testing::TestCertificates certificates;
  std::optional<ContentServerProcess> server;
  TestProxy proxy;
};

// "Use a proxy server", with "Don't use the proxy server for local
// addresses" ticked.
TEST_F(ProxiedEndToEndTest, InstallsThroughTheProxyServerOfWindowsSettings) {
  set_proxy_settings(WindowsProxySettings{.proxy_server = proxy.address(), .exceptions = "<local>"});
  InstallerWindow window(*display, *program, log("program"));
  install(window);
  expect_installed_through_proxy(served_release(*server));
  EXPECT_EQ(window.close(), 0);
}

// "Use setup script": a script on loopback that sends the test hosts
// through the proxy and everything else direct.
TEST_F(ProxiedEndToEndTest, InstallsThroughTheProxyThatASetupScriptNames) {
  testing::TestServer scripts(testing::TestServer::Connections::closed_after_each_answer);
  scripts.route("/proxy.pac", testing::Reply::fixed(testing::script_for_test_hosts(proxy.address()), 200,
                                                    "application/x-ns-proxy-autoconfig"));
  set_proxy_settings(WindowsProxySettings{.script_url = scripts.url("/proxy.pac")});
  InstallerWindow window(*display, *program, log("program"));
  install(window);
  expect_installed_through_proxy(served_release(*server));
  EXPECT_FALSE(scripts.requests().empty());
  EXPECT_EQ(window.close(), 0);
}

// The exception names the content's host: the program goes direct, where
// the name does not resolve, and cannot start up.
TEST_F(ProxiedEndToEndTest, AnExceptionForTheContentHostGoesDirect) {
  set_proxy_settings(WindowsProxySettings{.proxy_server = proxy.address(), .exceptions = "*.varnel.test"});
  InstallerWindow window(*display, *program, log("program"));
  // The startup failure: a red line and no button.
  window
      .wait_for("the startup failure",
                [](const Image& image) {
                  return footer_shown(image) && shows(image, colours::failure_red) &&
                         panel_buttons(image).empty();
                })
      .save_png(artifact(name() + "-startup-failure.png"));
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(window.close(), 0);
}

// A proxy that wants a password the installer does not have: the Fabric
// step fails with its own message, and install.log names the proxy and
// its 407.
TEST_F(ProxiedEndToEndTest, AProxyThatAsksForAPasswordFailsTheInstallation) {
  set_proxy_settings(WindowsProxySettings{.proxy_server = proxy.address()});
  InstallerWindow window(*display, *program, log("program"));
  Image ready = window.wait_for("the main form", form_ready);
  proxy.set_sign_in(testing::ProxySignIn::password);

  window.click_until(*action_button(ready), "the failure view", failure_shown)
      .save_png(artifact(name() + "-failed.png"));
  std::string logged = testing::read_text(sandbox->state_dir() / "install.log");
  testing::write_text(artifact(name() + "-install.log"), logged);
  const std::string profile_url = "https://" + content_host + "/v2/versions/loader/";
  EXPECT_TRUE(logged.starts_with(
      "[install error] Couldn't set up Fabric. Check your connection and retry.: GET " + profile_url))
      << logged;
  EXPECT_NE(logged.find("/profile/json: via proxy " + proxy.address() + ": "), std::string::npos) << logged;
  EXPECT_NE(logged.find("407"), std::string::npos) << logged;
  EXPECT_EQ(window.close(), 0);
}

}  // namespace
}  // namespace varnel::e2e
