#include "e2e/content_server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "e2e/polling.h"
#include "support/temp_dir.h"

namespace varnel::e2e {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(file)) return lines;
  std::istringstream text(testing::read_text(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

httplib::Client client_for(const std::string& base_url) {
  httplib::Client client(base_url);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  return client;
}

// A POST to one of the server's /control/ addresses; throws naming `what`
// when it is not answered with 200.
void post_control(const std::string& base_url, const std::string& path, const std::string& body,
                  const std::string& what) {
  auto client = client_for(base_url);
  auto response = client.Post(path, body, "text/plain");
  if (!response || response->status != 200) throw std::runtime_error(what + " failed");
}

}  // namespace

ContentServerProcess::ContentServerProcess(std::vector<std::string> flags, std::filesystem::path log)
    : log_(std::move(log)) {
  std::vector<std::string> arguments{VARNEL_E2E_CONTENT_SERVER, "--port", std::to_string(VARNEL_E2E_PORT)};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  wait_until("the content server to listen on port " + std::to_string(VARNEL_E2E_PORT), [&] {
    std::filesystem::remove(log_);
    process_ = std::make_unique<ChildProcess>(arguments, ChildOptions{.output = log_});
    // Ends with the listening line, or with an exit when the port is taken.
    auto started = wait_until("the content server to start", [&] {
      auto lines = lines_of(log_);
      bool listening = !lines.empty() && lines.front().starts_with("listening on ");
      return listening || !process_->running();
    });
    return started && process_->running();
  });
  const std::string listening = "listening on ";
  std::vector<std::string> lines = lines_of(log_);
  base_url_ = lines.front().substr(listening.size());
  // Both listening lines are written at once, before the first request.
  if (lines.size() > 1 && lines[1].starts_with(listening + "https://")) {
    secure_base_url_ = lines[1].substr(listening.size());
  }
  auto public_flag = std::find(flags.begin(), flags.end(), "--public-url");
  public_url_ = public_flag != flags.end() && public_flag + 1 != flags.end() ? *(public_flag + 1) : base_url_;
}

ContentServerProcess::~ContentServerProcess() {
  process_->stop();
  auto code = process_->wait_for_exit(std::chrono::milliseconds(0));
  EXPECT_EQ(code, 0) << "the content server did not end cleanly; its log: " << log_;
}

std::string ContentServerProcess::get(const std::string& path) const {
  auto client = client_for(base_url_);
  auto response = client.Get(path.c_str());
  if (!response || response->status != 200) throw std::runtime_error("GET " + path + " failed");
  return response->body;
}

void ContentServerProcess::set_pack_version(int version) const {
  post_control(base_url_, "/control/pack-version", std::to_string(version), "switching the pack version");
}

void ContentServerProcess::release_catalog() const {
  post_control(base_url_, "/control/release-catalog", "", "releasing the catalog");
}

void ContentServerProcess::release_fabric_profile() const {
  post_control(base_url_, "/control/release-fabric-profile", "", "releasing the Fabric profiles");
}

void ContentServerProcess::release_mods() const {
  post_control(base_url_, "/control/release-mods", "", "releasing the mods");
}

void ContentServerProcess::hold_mods() const {
  post_control(base_url_, "/control/hold-mods", "", "holding the mods");
}

std::vector<std::string> ContentServerProcess::requests() const {
  auto lines = lines_of(log_);
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("listening on "); });
  return lines;
}

}  // namespace varnel::e2e
