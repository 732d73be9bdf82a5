#include "support/test_http_client.h"

#include <stdexcept>

namespace varnel::testing {

std::unique_ptr<HttpNetClient> make_test_client(const TestServer& server, std::chrono::milliseconds timeout) {
  // Whatever proxies this machine's settings name, the test's own servers
  // are reached directly.
  HttpClientOptions options{.fabric_meta_url = server.base_url(), .timeout = timeout, .system_proxies = {}};
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  if (auto* https = dynamic_cast<const HttpsTestServer*>(&server)) options.test_ca_file = https->ca_file();
#endif
  auto client = build_http_client(std::move(options));
  if (!client) throw std::runtime_error(client.error().whole_chain());
  return std::move(*client);
}

Status download_into(NetClient& client, const std::string& url, const std::filesystem::path& destination,
                     const DownloadProgress& progress, const SizeLimit& limit) {
  auto file = FileWriter::create(destination);
  if (!file) return fail(std::move(file.error()).wrap("creating " + destination.string()));
  if (auto downloaded = client.download_to_file(url, *file, limit, progress); !downloaded) return downloaded;
  return file->close();
}

}  // namespace varnel::testing
