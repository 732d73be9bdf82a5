// The local content server: a stand-in for the maker's content server and
// the Fabric metadata service, listening on 127.0.0.1 only.

#include <httplib.h>

#include <cstdio>
#include <string>
#include <string_view>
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

  httplib::Server server;
  int port = options->port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "content_server: cannot listen on 127.0.0.1:%d (is another server running?)\n",
                 options->port);
    return 1;
  }
  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);

  auto content = generate_content(describe_pack(options->mod_count, options->mod_size), *options, base_url);
  if (!content) {
    std::fprintf(stderr, "content_server: %s\n", content.error().whole_chain().c_str());
    return 1;
  }
  LiveState state;
  state.pack_version = options->pack_version;
  add_content_routes(server, *content, *options, state);

  std::printf("listening on %s\n", base_url.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
