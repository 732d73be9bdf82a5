// The local content server: a stand-in for the maker's content server and
// the Fabric metadata service, listening on 127.0.0.1 only.

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "content_routes.h"
#include "pack_description.h"
#include "served_content.h"
#include "server_options.h"

int main(int argc, char** argv) {
  using namespace varnel::content_server;
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = parse_server_options(arguments);
  if (!options) {
    std::fprintf(stderr, "content_server: %s\n\n%s", options.error().whole_chain().c_str(),
                 server_usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(server_usage().c_str(), stdout);
    return 0;
  }

  // SIGINT and SIGTERM end the server cleanly (so that leak checkers get to
  // run): blocked here, before any thread exists, and taken by one waiter.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  std::unique_ptr<httplib::SSLServer> tls_server;
  if (options->tls_port) {
    tls_server = std::make_unique<httplib::SSLServer>(options->tls_cert.c_str(), options->tls_key.c_str());
    if (!tls_server->is_valid()) {
      std::fprintf(stderr, "content_server: cannot read the certificate %s or its key %s\n",
                   options->tls_cert.c_str(), options->tls_key.c_str());
      return 1;
    }
  }
  std::vector<httplib::Server*> servers{&server};
  if (tls_server) servers.push_back(tls_server.get());
  for (httplib::Server* each : servers) {
    // Only SO_REUSEADDR: a restart may bind over connections of an earlier
    // server still in TIME_WAIT, but never beside another live server,
    // which the library's default (SO_REUSEPORT) would allow.
    each->set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One connection serves a whole installation, as a real CDN's would,
    // and small answers go out at once instead of waiting on Nagle's
    // algorithm.
    each->set_tcp_nodelay(true);
    each->set_keep_alive_max_count(1000);
  }
  auto bind = [](httplib::Server& each, int wanted) {
    if (wanted == 0) return each.bind_to_any_port("127.0.0.1");
    return each.bind_to_port("127.0.0.1", wanted) ? wanted : -1;
  };
  int port = bind(server, options->port);
  int tls_port = tls_server ? bind(*tls_server, *options->tls_port) : 0;
  if (port < 0 || tls_port < 0) {
    std::fprintf(stderr, "content_server: cannot listen on 127.0.0.1:%d (is another server running?)\n",
                 port < 0 ? options->port : *options->tls_port);
    return 1;
  }
  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);

  auto content = generate_content(describe_pack(options->mod_count, options->mod_size), *options,
                                  options->public_url.empty() ? base_url : options->public_url);
  if (!content) {
    std::fprintf(stderr, "content_server: %s\n", content.error().whole_chain().c_str());
    return 1;
  }
  LiveState state;
  state.pack_version = options->pack_version;
  for (httplib::Server* each : servers) add_content_routes(*each, *content, *options, state);

  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    {
      std::lock_guard lock(state.mutex);
      state.catalog_released = true;
      state.fabric_profile_released = true;
      state.mods_released = true;
    }
    state.released_changed.notify_all();
    for (httplib::Server* each : servers) each->stop();
  });

  std::thread tls_listener;
  std::printf("listening on %s\n", base_url.c_str());
  if (tls_server) {
    tls_listener = std::thread([&] { tls_server->listen_after_bind(); });
    // Its stop() does nothing until its accept loop runs, and a stop may
    // come as soon as the lines below are read.
    while (!tls_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("listening on https://127.0.0.1:%d\n", tls_port);
  }
  std::fflush(stdout);
  bool served = server.listen_after_bind();
  // Wakes the waiter if the server ended for another reason; otherwise the
  // signal stays pending, blocked, and is never delivered.
  kill(getpid(), SIGTERM);
  stopper.join();
  if (tls_listener.joinable()) tls_listener.join();
  return served ? 0 : 1;
}
