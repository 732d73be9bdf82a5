#include "support/test_server.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "support/counting_task_queue.h"

namespace varnel::testing {
namespace {

constexpr const char* binary_type = "application/octet-stream";
// Enough workers for a few stalled connections besides the live ones.
constexpr std::size_t worker_count = 8;

}  // namespace

Reply Reply::fixed(std::string body, int status, std::string content_type) {
  return {[body = std::move(body), status, content_type = std::move(content_type)](
              const httplib::Request&, httplib::Response& response, const Pause&) {
    response.status = status;
    response.set_content(body, content_type.c_str());
  }};
}

Reply Reply::chunked(std::string body, std::size_t chunk_size) {
  return {[body = std::move(body), chunk_size](const httplib::Request&, httplib::Response& response,
                                               const Pause&) {
    response.set_chunked_content_provider(
        binary_type, [body, chunk_size](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          return sink.write(body.data() + offset, std::min(chunk_size, body.size() - offset));
        });
  }};
}

Reply Reply::truncated(std::string body) {
  return {[body = std::move(body)](const httplib::Request&, httplib::Response& response, const Pause&) {
    response.set_content_provider(body.size(), binary_type,
                                  [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    std::size_t half = body.size() / 2;
                                    // Refusing the rest makes the server drop the connection.
                                    if (offset != 0 || half == 0) return false;
                                    return sink.write(body.data(), half);
                                  });
  }};
}

Reply Reply::stalled(std::string body, std::size_t sent, std::chrono::milliseconds pause) {
  sent = std::min(sent, body.size());
  return {[body = std::move(body), sent, pause](const httplib::Request&, httplib::Response& response,
                                                const Pause& wait) {
    response.set_content_provider(
        body.size(), binary_type,
        [body, sent, pause, wait](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < sent) return sink.write(body.data() + offset, sent - offset);
          if (offset == sent && !wait(pause)) return false;
          return sink.write(body.data() + offset, body.size() - offset);
        });
  }};
}

Reply Reply::delayed(std::chrono::milliseconds pause, Reply then) {
  return {[pause, then = std::move(then)](const httplib::Request& request, httplib::Response& response,
                                          const Pause& wait) {
    if (!wait(pause)) {
      response.status = 503;
      return;
    }
    then.answer(request, response, wait);
  }};
}

Reply Reply::redirect(std::string location, int status) {
  return {
      [location = std::move(location), status](const httplib::Request&, httplib::Response& response,
                                               const Pause&) { response.set_redirect(location, status); }};
}

Reply Reply::custom(Handler handler) {
  return {[handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                         const Pause&) { handler(request, response); }};
}

TestServer::TestServer(Connections connections) {
  start(std::make_unique<httplib::Server>(), "http", connections);
}

TestServer::~TestServer() { stop(); }

void TestServer::start(std::unique_ptr<httplib::Server> server, std::string scheme, Connections connections) {
  server_ = std::move(server);
  scheme_ = std::move(scheme);
  if (!server_->is_valid()) throw std::runtime_error("test server: invalid set-up");
  server_->new_task_queue = [this] { return new CountingTaskQueue(connections_, worker_count); };
  // Keep-alive lets a client reuse its connection; the short idle limit keeps
  // shutting down quick when a client leaves one open.
  server_->set_keep_alive_max_count(connections == Connections::kept ? 1000 : 1);
  server_->set_keep_alive_timeout(2);
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

std::string TestServer::url(std::string_view path) const { return base_url() + std::string(path); }

void TestServer::route(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(path, std::move(reply));
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::handle(const httplib::Request& request, httplib::Response& response) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.path, request.get_header_value("User-Agent")});
    auto found = routes_.find(request.path);
    if (found != routes_.end()) reply = found->second;
  }
  if (!reply.answer) {
    response.status = 404;
    response.set_content("no such path", "text/plain");
    return;
  }
  reply.answer(request, response, [this](std::chrono::milliseconds duration) { return pause(duration); });
}

bool TestServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
HttpsTestServer::HttpsTestServer()
    : TestServer(Deferred{}), certificates_(make_test_certificates(folder_.path())) {
  start(std::make_unique<httplib::SSLServer>(certificates_.cert_file.c_str(), certificates_.key_file.c_str()),
        "https");
}
#endif

}  // namespace varnel::testing
