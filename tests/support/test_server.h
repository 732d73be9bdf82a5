#pragma once
// A loopback HTTP or HTTPS server for tests. It answers GETs from a table of
// paths, records what it was asked and counts the connections it accepted.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include "support/test_certificates.h"
#endif

namespace varnel::testing {

// How the server answers a GET of one path. Made by the factories below.
struct Reply {
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Waits up to the given time; false when the server is shutting down
  // before it has passed. Every wait of a reply goes through it, so that
  // destroying the server never waits for a stall to end.
  using Pause = std::function<bool(std::chrono::milliseconds)>;
  using Answer = std::function<void(const httplib::Request&, httplib::Response&, const Pause&)>;

  // `body` with `status`, its length announced.
  static Reply fixed(std::string body, int status = 200,
                     std::string content_type = "application/octet-stream");
  // `body` with chunked transfer encoding, without a length.
  static Reply chunked(std::string body, std::size_t chunk_size = 4096);
  // Announces the length of `body`, sends its first half, then closes.
  static Reply truncated(std::string body);
  // Announces the length of `body`, sends its first `sent` bytes, then
  // nothing for `pause`, then the rest.
  static Reply stalled(std::string body, std::size_t sent, std::chrono::milliseconds pause);
  // Sends nothing, not even the headers, for `pause`, then answers as `then`.
  static Reply delayed(std::chrono::milliseconds pause, Reply then);
  // `status` with the header "Location: " + `location`.
  static Reply redirect(std::string location, int status = 302);
  // Anything else.
  static Reply custom(Handler handler);

  Answer answer;
};

struct RecordedRequest {
  std::string path;
  std::string user_agent;
};

class TestServer {
 public:
  // Whether a client may send further requests on a connection. WinHTTP
  // keeps a script's connection open past its own end, and a server that
  // keeps it waits out its idle limit when it stops.
  enum class Connections { kept, closed_after_each_answer };

  // A plain HTTP server on 127.0.0.1 with a free port, serving at once.
  explicit TestServer(Connections connections = Connections::kept);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  // Ends every stall and delay, then stops and joins the server.
  virtual ~TestServer();

  // "http://127.0.0.1:PORT" ("https://…" for HttpsTestServer), no trailing slash.
  std::string base_url() const;
  // base_url() + `path`.
  std::string url(std::string_view path) const;
  int port() const { return port_; }

  // Answers GETs of exactly `path` (without the query) with `reply`,
  // replacing an earlier one. Paths without a reply get 404.
  void route(const std::string& path, Reply reply);

  // Every request so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // TCP connections accepted so far.
  std::size_t connections() const { return connections_; }

 protected:
  struct Deferred {};
  // For subclasses that need to prepare before the server exists.
  explicit TestServer(Deferred) {}
  void start(std::unique_ptr<httplib::Server> server, std::string scheme,
             Connections connections = Connections::kept);

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  bool pause(std::chrono::milliseconds duration);
  void stop();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string scheme_;
  int port_ = 0;
  std::atomic<std::size_t> connections_{0};

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, Reply> routes_;
  std::vector<RecordedRequest> requests_;
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// The same over TLS, with a certificate from a CA made for this server.
// Only where cpp-httplib has TLS (the Linux build): the Windows build's TLS
// is the system's own, whose certificate checks wine does not reproduce.
class HttpsTestServer : public TestServer {
 public:
  HttpsTestServer();
  // The CA certificate a client must trust to reach this server.
  const std::filesystem::path& ca_file() const { return certificates_.ca_file; }

 private:
  TempDir folder_;
  TestCertificates certificates_;
};
#endif

}  // namespace varnel::testing
