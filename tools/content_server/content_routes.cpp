#include "content_routes.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace varnel::content_server {
namespace {

constexpr std::size_t piece_size = 64 * 1024;
constexpr std::chrono::milliseconds slow_pause{100};
// Bounded, so a forgotten release does not hold a server thread forever.
constexpr std::chrono::minutes hold_limit{5};

void wait_for_release(LiveState& state, const bool& released) {
  std::unique_lock lock(state.mutex);
  state.released_changed.wait_for(lock, hold_limit, [&] { return released; });
}

void serve_mod(const ServedMod& mod, bool slow, bool hold, LiveState& state, httplib::Response& response) {
  response.set_content_provider(
      static_cast<std::size_t>(mod.size), "application/java-archive",
      [&mod, slow, hold, &state](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Held: half of the body goes out, so that the installer shows a
        // part of the bar, and the rest once released.
        const bool held = hold && offset == 0 && length > 1 && [&] {
          std::lock_guard lock(state.mutex);
          return !state.mods_released;
        }();
        std::vector<char> piece(std::min(held ? length / 2 : length, piece_size));
        fill_generated(mod.seed, offset, piece);
        // The first byte of the content: changing it keeps the size and
        // breaks the SHA-512, as a damaged mirror would.
        if (mod.corrupted && offset == 0 && !piece.empty()) piece[0] = static_cast<char>(~piece[0]);
        if (!sink.write(piece.data(), piece.size())) return false;
        if (held) wait_for_release(state, state.mods_released);
        if (slow) std::this_thread::sleep_for(slow_pause);
        return true;
      });
}

void not_found(httplib::Response& response, const std::string& what) {
  response.status = 404;
  response.set_content(what + " not found\n", "text/plain");
}

}  // namespace

void add_content_routes(httplib::Server& server, const ServedContent& content, const ServerOptions& options,
                        LiveState& state) {
  server.Get(catalog_path, [&](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(options.catalog_delay);
    if (options.hold_catalog) wait_for_release(state, state.catalog_released);
    response.set_content(content.catalogs.at(static_cast<std::size_t>(state.pack_version.load() - 1)),
                         "application/json");
  });

  server.Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)", [&](const httplib::Request& request,
                                                                        httplib::Response& response) {
    auto found = content.fabric_profiles.find(request.matches[1].str() + "/" + request.matches[2].str());
    if (found == content.fabric_profiles.end()) return not_found(response, "loader version");
    if (options.hold_fabric_profile) wait_for_release(state, state.fabric_profile_released);
    response.set_content(found->second, "application/json");
  });

  server.Get(R"(/modpacks/varnel-client/[^/]+/[^/]+\.mrpack)",
             [&](const httplib::Request& request, httplib::Response& response) {
               auto found = content.packs.find(request.path);
               if (found == content.packs.end()) return not_found(response, "modpack");
               response.set_content(found->second, "application/x-modrinth-modpack+zip");
             });

  server.Get(R"(/mods/([^/]+))", [&](const httplib::Request& request, httplib::Response& response) {
    auto found = content.mods.find(request.matches[1].str());
    if (found == content.mods.end()) return not_found(response, "mod");
    serve_mod(found->second, options.slow, options.hold_mods, state, response);
  });

  server.Post("/control/pack-version", [&](const httplib::Request& request, httplib::Response& response) {
    std::string body = request.body;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' '))
      body.pop_back();
    if (body != "1" && body != "2") {
      response.status = 400;
      response.set_content("the body must be 1 or 2\n", "text/plain");
      return;
    }
    state.pack_version = body == "1" ? 1 : 2;
    response.set_content("pack version " + body + "\n", "text/plain");
  });

  server.Post("/control/release-catalog", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard lock(state.mutex);
      state.catalog_released = true;
    }
    state.released_changed.notify_all();
    response.set_content("catalog released\n", "text/plain");
  });

  server.Post("/control/release-fabric-profile", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard lock(state.mutex);
      state.fabric_profile_released = true;
    }
    state.released_changed.notify_all();
    response.set_content("Fabric profiles released\n", "text/plain");
  });

  server.Post("/control/release-mods", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard lock(state.mutex);
      state.mods_released = true;
    }
    state.released_changed.notify_all();
    response.set_content("mods released\n", "text/plain");
  });

  server.Post("/control/hold-mods", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard lock(state.mutex);
      state.mods_released = false;
    }
    response.set_content("mods held\n", "text/plain");
  });

  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
    std::fflush(stdout);
  });
}

}  // namespace varnel::content_server
