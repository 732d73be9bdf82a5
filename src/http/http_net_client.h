#pragma once
// The installer's NetClient over libcurl.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "http/net_client.h"
#include "http/proxy_router.h"
#include "support/build_config.h"
#include "support/error.h"

namespace varnel {

struct HttpClientOptions {
  // Base address of the Fabric metadata service, without a trailing slash.
  std::string fabric_meta_url{build_config::fabric_meta_url};
  // Bounds, each on its own: the wait for the response headers, the reading
  // of a whole fetched body, and the wait for each piece of a download.
  std::chrono::milliseconds timeout = std::chrono::seconds(180);
  // A body that arrives more slowly than this many bytes a second, for
  // `slow_body_time` in a row, fails as a time-out does: a trickle would
  // otherwise keep a download alive for days, since no single wait is long.
  // A real connection, however poor, is faster.
  long slow_body_rate = 1024;
  std::chrono::seconds slow_body_time = std::chrono::seconds(180);
  // For tests only: certificates are checked against this PEM file in place
  // of libcurl's default bundle. Empty in the program.
  std::filesystem::path test_ca_file{};
  // Where the system's proxy settings come from (see proxy_routes.h).
  SystemProxySource system_proxies = platform::system_proxies;
};

// Holds one libcurl handle, so connections stay open between requests. Used
// by one thread at a time.
class HttpNetClient final : public NetClient {
 public:
  HttpNetClient(const HttpNetClient&) = delete;
  HttpNetClient& operator=(const HttpNetClient&) = delete;
  ~HttpNetClient() override;

  Result<std::string> fetch_bytes(const std::string& url, const SizeLimit& limit) override;
  Result<std::string> fetch_fabric_profile(const std::string& mc_version,
                                           const std::string& loader_version) override;
  Status download_to_file(const std::string& url, FileWriter& destination, const SizeLimit& limit,
                          const DownloadProgress& progress) override;

 private:
  friend Result<std::unique_ptr<HttpNetClient>> build_http_client(HttpClientOptions options);
  HttpNetClient(void* curl, HttpClientOptions options)
      : curl_(curl), options_(std::move(options)), router_(options_.system_proxies) {}

  void* curl_;  // the CURL handle, owned
  HttpClientOptions options_;
  ProxyRouter router_;
};

// A client with the user agent "VarnelClientInstaller/<version>" (the
// project version of the build: "VarnelClientInstaller/0.1.0"), following
// redirects over HTTP and HTTPS only, and from an https address to https
// addresses only. Fails with "building HTTP client" around libcurl's error.
Result<std::unique_ptr<HttpNetClient>> build_http_client(HttpClientOptions options = {});

}  // namespace varnel
