#include "support/test_proxy.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/ascii_text.h"
#include "support/ntlm_messages.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace varnel::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket no_socket = INVALID_SOCKET;
void close_socket(Socket socket) { closesocket(socket); }
constexpr int send_flags = 0;
void start_sockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Socket = int;
const Socket no_socket = -1;
void close_socket(Socket socket) { ::close(socket); }
// A client that hangs up must not end the test with SIGPIPE.
constexpr int send_flags = MSG_NOSIGNAL;
void start_sockets() {}
#endif

Socket as_socket(std::intptr_t value) { return static_cast<Socket>(value); }

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Socket listen_on_loopback(int& port) {
  start_sockets();
  Socket listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == no_socket) throw std::runtime_error("test proxy: no socket");
  sockaddr_in address = loopback(0);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    close_socket(listener);
    throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
  }
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

Socket connect_to_loopback(int port) {
  Socket upstream = socket(AF_INET, SOCK_STREAM, 0);
  if (upstream == no_socket) return no_socket;
  sockaddr_in address = loopback(port);
  if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(upstream);
    return no_socket;
  }
  return upstream;
}

// Which of `sockets` can be read, waiting in short steps so that a stopping
// proxy is noticed; nothing once it stops or on an error.
std::optional<std::vector<bool>> wait_readable(const std::vector<Socket>& sockets,
                                               const std::atomic<bool>& stopping) {
  while (!stopping) {
    fd_set readable;
    FD_ZERO(&readable);
    Socket highest = 0;
    for (Socket socket : sockets) {
      FD_SET(socket, &readable);
      highest = std::max(highest, socket);
    }
    timeval step{0, 50'000};
    int ready = select(static_cast<int>(highest + 1), &readable, nullptr, nullptr, &step);
    if (ready < 0) return std::nullopt;
    if (ready == 0) continue;
    std::vector<bool> which;
    for (Socket socket : sockets) which.push_back(FD_ISSET(socket, &readable) != 0);
    return which;
  }
  return std::nullopt;
}

bool send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    int sent = send(socket, bytes.data(), static_cast<int>(bytes.size()), send_flags);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int receive(Socket socket, char* buffer, std::size_t size) {
  return static_cast<int>(recv(socket, buffer, static_cast<int>(size), 0));
}

// One request head, through its empty line; what follows stays in `buffer`.
std::optional<std::string> read_head(Socket client, std::string& buffer, const std::atomic<bool>& stopping) {
  for (;;) {
    if (std::size_t end = buffer.find("\r\n\r\n"); end != std::string::npos) {
      std::string head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      return head;
    }
    if (buffer.size() > 65536 || !wait_readable({client}, stopping)) return std::nullopt;
    char piece[4096];
    int got = receive(client, piece, sizeof piece);
    if (got <= 0) return std::nullopt;
    buffer.append(piece, static_cast<std::size_t>(got));
  }
}

// Bytes both ways until either side ends.
void pump(Socket a, Socket b, const std::atomic<bool>& stopping) {
  char piece[16384];
  while (auto readable = wait_readable({a, b}, stopping)) {
    for (auto [from, to, ready] : {std::tuple{a, b, (*readable)[0]}, std::tuple{b, a, (*readable)[1]}}) {
      if (!ready) continue;
      int got = receive(from, piece, sizeof piece);
      if (got <= 0 || !send_all(to, std::string_view(piece, static_cast<std::size_t>(got)))) return;
    }
  }
}

struct Head {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (lowered(key) == name) return value;
    }
    return {};
  }
};

Head parse_head(const std::string& text) {
  Head head;
  std::size_t line_end = text.find("\r\n");
  std::string_view line = std::string_view(text).substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t second = line.find(' ', first + 1);
  head.method = std::string(line.substr(0, first));
  if (first != std::string_view::npos) head.target = std::string(line.substr(first + 1, second - first - 1));
  std::size_t at = line_end + 2;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    std::string_view field = std::string_view(text).substr(at, end - at);
    std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = field.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      head.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    at = end + 2;
  }
  return head;
}

// "host:port" and the path of an absolute http address.
std::optional<std::pair<std::string, std::string>> split_absolute(const std::string& target) {
  constexpr std::string_view scheme = "http://";
  if (!lowered(target).starts_with(scheme)) return std::nullopt;
  std::string rest = target.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string host = lowered(rest.substr(0, slash));
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (host.find(':') == std::string::npos) host += ":80";
  return std::pair{host, path};
}

void answer(Socket client, const std::string& status, const std::string& headers = {}) {
  send_all(client, "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: 0\r\n\r\n");
}

}  // namespace

TestProxy::TestProxy() {
  Socket listener = listen_on_loopback(port_);
  listener_ = static_cast<std::intptr_t>(listener);
  acceptor_ = std::thread([this] { accept_loop(listener_); });
}

TestProxy::~TestProxy() {
  stopping_ = true;
  acceptor_.join();
  close_socket(as_socket(listener_));
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
}

std::string TestProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

void TestProxy::add_host(const std::string& host, int local_port) {
  std::lock_guard lock(mutex_);
  hosts_[lowered(host)] = local_port;
}

void TestProxy::set_sign_in(ProxySignIn sign_in) {
  std::lock_guard lock(mutex_);
  sign_in_ = sign_in;
}

std::vector<ProxiedRequest> TestProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TestProxy::signed_in_users() const {
  std::lock_guard lock(mutex_);
  return users_;
}

void TestProxy::accept_loop(std::intptr_t listener) {
  while (wait_readable({as_socket(listener)}, stopping_)) {
    Socket client = accept(as_socket(listener), nullptr, nullptr);
    if (client == no_socket) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] { serve(static_cast<std::intptr_t>(client)); });
  }
}

void TestProxy::serve(std::intptr_t handle) {
  Socket client = as_socket(handle);
  std::string buffer;
  // A connection carries requests until one is forwarded: the answers that
  // ask for a sign-in keep it open, as NTLM needs.
  while (auto text = read_head(client, buffer, stopping_)) {
    Head head = parse_head(*text);
    std::string authorization = head.header("proxy-authorization");
    ProxySignIn sign_in;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({head.method, head.target, authorization});
      sign_in = sign_in_;
    }
    if (sign_in == ProxySignIn::password) {
      answer(client, "407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"school\"\r\n");
      continue;
    }
    if (sign_in == ProxySignIn::ntlm) {
      std::optional<int> type = ntlm_message_type(authorization);
      if (type == 1) {
        answer(client, "407 Proxy Authentication Required",
               "Proxy-Authenticate: " + ntlm_challenge_header() + "\r\n");
        continue;
      }
      std::optional<std::string> user = type == 3 ? ntlm_user(authorization) : std::nullopt;
      if (!user) {
        answer(client, "407 Proxy Authentication Required", "Proxy-Authenticate: NTLM\r\n");
        continue;
      }
      std::lock_guard lock(mutex_);
      users_.push_back(*user);
    }

    bool tunnel = head.method == "CONNECT";
    std::string host = lowered(head.target);
    std::string path;
    if (!tunnel) {
      auto parts = split_absolute(head.target);
      if (!parts) {
        answer(client, "400 Bad Request", "Connection: close\r\n");
        break;
      }
      std::tie(host, path) = *parts;
    }
    std::optional<int> local_port;
    {
      std::lock_guard lock(mutex_);
      if (auto found = hosts_.find(host); found != hosts_.end()) local_port = found->second;
    }
    Socket upstream = local_port ? connect_to_loopback(*local_port) : no_socket;
    if (upstream == no_socket) {
      answer(client, "502 Bad Gateway", "Connection: close\r\n");
      break;
    }
    if (tunnel) {
      send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      if (!buffer.empty()) send_all(upstream, buffer);
    } else {
      // The origin's form of the request, one request per connection.
      std::string request = head.method + " " + path + " HTTP/1.1\r\n";
      for (const auto& [name, value] : head.headers) {
        std::string key = lowered(name);
        if (key == "proxy-authorization" || key == "proxy-connection" || key == "connection" ||
            key == "keep-alive")
          continue;
        request += name + ": " + value + "\r\n";
      }
      send_all(upstream, request + "Connection: close\r\n\r\n" + buffer);
    }
    pump(client, upstream, stopping_);
    close_socket(upstream);
    break;
  }
  close_socket(client);
}

int refusing_port() {
  int port = 0;
  close_socket(listen_on_loopback(port));
  return port;
}

}  // namespace varnel::testing
