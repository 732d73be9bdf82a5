#include "http/http_net_client.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

#include "http/curl_get.h"
#include "http/redirect_policy.h"
#include "http/tls_options.h"
#include "platform/files.h"

namespace varnel {
namespace {

// The version is the build's project version: "VarnelClientInstaller/0.1.0" for 0.1.0.
constexpr const char* user_agent = "VarnelClientInstaller/" VARNEL_VERSION;
constexpr long max_redirects = 10;
constexpr long piece_size = 65536;

CURLcode init_curl_once() {
  // curl_global_init is not thread-safe, and every worker builds a client.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// Applies each setting in turn, keeping the first failure.
class Settings {
 public:
  explicit Settings(CURL* curl) : curl_(curl) {}
  template <class Value>
  Settings& set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(curl_, option, value);
    return *this;
  }
  CURLcode result() const { return result_; }

 private:
  CURL* curl_;
  CURLcode result_ = CURLE_OK;
};

// A length announced beyond the limit fails before the body is read; a
// body that goes past it fails at the piece that does, never kept.
class MemorySink final : public BodySink {
 public:
  MemorySink(const std::string& url, const SizeLimit& limit) : url_(url), limit_(limit) {}
  Status start(std::uint64_t announced) override { return limit_.check(announced, url_); }
  Status write(std::string_view piece) override {
    if (Status within = limit_.check(bytes.size() + piece.size(), url_); !within) return within;
    bytes.append(piece);
    return {};
  }
  std::string bytes;

 private:
  const std::string& url_;
  const SizeLimit& limit_;
};

// Writes into a file its caller created: no name is opened here, so what
// is written is what the caller's handle holds. Bounded as MemorySink is,
// so the file never holds more than the limit.
class FileSink final : public BodySink {
 public:
  FileSink(const std::string& url, FileWriter& destination, const SizeLimit& limit,
           const DownloadProgress& progress)
      : url_(url), destination_(destination), limit_(limit), progress_(progress) {}

  Status start(std::uint64_t announced) override {
    if (Status within = limit_.check(announced, url_); !within) return within;
    announced_ = announced;
    return {};
  }

  Status write(std::string_view piece) override {
    if (Status within = limit_.check(written_ + piece.size(), url_); !within) return within;
    if (Status written = destination_.write(piece); !written) return written;
    written_ += piece.size();
    if (progress_) progress_(written_, announced_);
    return {};
  }

 private:
  const std::string& url_;
  FileWriter& destination_;
  const SizeLimit& limit_;
  const DownloadProgress& progress_;
  std::uint64_t announced_ = 0;
  std::uint64_t written_ = 0;
};

GetOutcome get(ProxyRouter& router, void* curl, const HttpClientOptions& options, const std::string& url,
               BodyDeadline deadline, BodySink& sink) {
  // Set for each request, since it depends on the address asked for.
  if (CURLcode code =
          curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(url));
      code != CURLE_OK) {
    return {fail(Error::message(curl_easy_strerror(code)).wrap("GET " + url))};
  }
  return router.get(static_cast<CURL*>(curl), url, options.timeout, deadline, sink);
}

}  // namespace

Result<std::unique_ptr<HttpNetClient>> build_http_client(HttpClientOptions options) {
  auto failure = [](CURLcode code) {
    return fail(Error::message(curl_easy_strerror(code)).wrap("building HTTP client"));
  };
  if (CURLcode code = init_curl_once(); code != CURLE_OK) return failure(code);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return failure(CURLE_FAILED_INIT);

  long timeout_ms = static_cast<long>(options.timeout.count());
  Settings settings(curl);
  settings.set(CURLOPT_USERAGENT, user_agent)
      .set(CURLOPT_HTTPGET, 1L)
      // A worker thread must not receive libcurl's alarm signals.
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      // The protocols a redirect may use are set by each request (`get`).
      .set(CURLOPT_FOLLOWLOCATION, 1L)
      .set(CURLOPT_MAXREDIRS, max_redirects)
      // A proxy's CONNECT answer would otherwise look like the final response.
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_CONNECTTIMEOUT_MS, timeout_ms)
      .set(CURLOPT_LOW_SPEED_LIMIT, options.slow_body_rate)
      .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.slow_body_time.count()))
      .set(CURLOPT_BUFFERSIZE, piece_size);
  if (long tls = ssl_options(); tls != 0) settings.set(CURLOPT_SSL_OPTIONS, tls);
  if (!options.test_ca_file.empty()) settings.set(CURLOPT_CAINFO, options.test_ca_file.c_str());
  if (settings.result() != CURLE_OK) {
    curl_easy_cleanup(curl);
    return failure(settings.result());
  }
  return std::unique_ptr<HttpNetClient>(new HttpNetClient(curl, std::move(options)));
}

HttpNetClient::~HttpNetClient() { curl_easy_cleanup(curl_); }

Result<std::string> HttpNetClient::fetch_bytes(const std::string& url, const SizeLimit& limit) {
  MemorySink sink(url, limit);
  GetOutcome outcome = get(router_, curl_, options_, url, BodyDeadline::whole_body, sink);
  if (!outcome.result) return fail(std::move(outcome.result.error()));
  return std::move(sink.bytes);
}

Result<std::string> HttpNetClient::fetch_fabric_profile(const std::string& mc_version,
                                                        const std::string& loader_version) {
  std::string url =
      options_.fabric_meta_url + "/v2/versions/loader/" + mc_version + "/" + loader_version + "/profile/json";
  const SizeLimit limit = SizeLimit::most(fabric_profile_size_limit, "a Fabric version profile");
  MemorySink sink(url, limit);
  GetOutcome outcome = get(router_, curl_, options_, url, BodyDeadline::whole_body, sink);
  if (outcome.http_status == 404) {
    return fail("This Minecraft version isn't available yet (Fabric " + loader_version + " / MC " +
                mc_version + ").");
  }
  if (!outcome.result) return fail(std::move(outcome.result.error()));
  // Only a whole, fresh profile will do: a part of one (206), or none at
  // all (204, 304), would become the version the launcher starts.
  if (outcome.http_status != 200) {
    return fail(Error::message("HTTP status " + std::to_string(outcome.http_status)).wrap("GET " + url));
  }
  return std::move(sink.bytes);
}

Status HttpNetClient::download_to_file(const std::string& url, FileWriter& destination,
                                       const SizeLimit& limit, const DownloadProgress& progress) {
  FileSink sink(url, destination, limit, progress);
  return get(router_, curl_, options_, url, BodyDeadline::each_piece, sink).result;
}

}  // namespace varnel
