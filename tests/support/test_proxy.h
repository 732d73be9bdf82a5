#pragma once
// A loopback HTTP proxy for tests: plain requests (absolute addresses) and
// CONNECT tunnels, to servers that it finds in a table of its own. A host
// name that only this table knows (content.varnel.test) cannot be reached
// past the proxy, so a request that succeeds went through it. Every request
// is recorded.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnel::testing {

// The host name that the tests' content lives under: reserved for tests,
// so that no resolver of this machine knows it, and only a proxy that is
// told where it is finds it.
inline constexpr const char* proxied_host = "content.varnel.test";

struct ProxiedRequest {
  std::string method;  // "GET", "CONNECT"
  // As the request line has it: "http://content.varnel.test/catalog.json",
  // or "content.varnel.test:443" for CONNECT.
  std::string target;
  // The Proxy-Authorization header as sent; empty when none.
  std::string authorization;
};

// How the proxy answers before it forwards anything.
enum class ProxySignIn {
  none,
  // 407 to every request, asking for a password ("Basic").
  password,
  // Windows sign-in: 407 asking for NTLM, then NTLM's challenge to the
  // client's first message; its answer (which is not checked: there is no
  // domain here to check it against) lets the request through.
  ntlm,
};

class TestProxy {
 public:
  // Listens on 127.0.0.1 with a free port, serving at once.
  TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;
  // Ends every connection and joins every thread.
  ~TestProxy();

  int port() const { return port_; }
  // "127.0.0.1:PORT", as proxy settings name it.
  std::string address() const;

  // Requests for `host` ("name:port", the port always written) go to the
  // server on 127.0.0.1:`local_port`. Other hosts get 502.
  void add_host(const std::string& host, int local_port);
  void set_sign_in(ProxySignIn sign_in);

  std::vector<ProxiedRequest> requests() const;
  // The user names of the NTLM answers that let a request through.
  std::vector<std::string> signed_in_users() const;

 private:
  void accept_loop(std::intptr_t listener);
  void serve(std::intptr_t client);

  int port_ = 0;
  std::intptr_t listener_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::map<std::string, int> hosts_;
  ProxySignIn sign_in_ = ProxySignIn::none;
  std::vector<ProxiedRequest> requests_;
  std::vector<std::string> users_;
};

// A port on 127.0.0.1 that refuses connections: nothing listens there.
int refusing_port();

}  // namespace varnel::testing
