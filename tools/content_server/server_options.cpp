#include "server_options.h"

#include <charconv>

namespace varnel::content_server {
namespace {

template <class Number>
Result<Number> parse_number(std::string_view option, std::string_view text, Number low, Number high) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return fail(std::string(option) + " needs a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

Result<ServerOptions> parse_server_options(const std::vector<std::string_view>& arguments) {
  ServerOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view option = arguments[i];
    auto value = [&]() -> Result<std::string_view> {
      if (i + 1 >= arguments.size()) return fail(std::string(option) + " needs a value");
      return arguments[++i];
    };
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--slow") {
      options.slow = true;
    } else if (option == "--hold-catalog") {
      options.hold_catalog = true;
    } else if (option == "--hold-fabric-profile") {
      options.hold_fabric_profile = true;
    } else if (option == "--hold-mods") {
      options.hold_mods = true;
    } else if (option == "--cjk-labels") {
      options.cjk_labels = true;
    } else if (option == "--no-override-mods") {
      options.no_override_mods = true;
    } else if (option == "--fault") {
      auto name = value();
      if (!name) return fail(name.error());
      if (*name == "missing-first-url") {
        options.missing_first_url = true;
      } else if (*name == "wrong-digest") {
        options.wrong_digest = true;
      } else {
        return fail("unknown fault \"" + std::string(*name) + "\"");
      }
    } else if (option == "--public-url" || option == "--mods-url" || option == "--tls-cert" ||
               option == "--tls-key") {
      auto text = value();
      if (!text) return fail(text.error());
      std::string& field = option == "--public-url" ? options.public_url
                           : option == "--mods-url" ? options.mods_url
                           : option == "--tls-cert" ? options.tls_cert
                                                    : options.tls_key;
      field = std::string(*text);
      if (field.ends_with('/')) field.pop_back();
    } else if (option == "--port" || option == "--tls-port" || option == "--pack-version" ||
               option == "--mods" || option == "--mod-size" || option == "--catalog-delay-ms" ||
               option == "--override-files") {
      auto text = value();
      if (!text) return fail(text.error());
      if (option == "--port" || option == "--tls-port") {
        auto port = parse_number<int>(option, *text, 0, 65535);
        if (!port) return fail(port.error());
        (option == "--port" ? options.port : options.tls_port.emplace()) = *port;
      } else if (option == "--pack-version") {
        auto version = parse_number<int>(option, *text, 1, 2);
        if (!version) return fail(version.error());
        options.pack_version = *version;
      } else if (option == "--mods") {
        auto count = parse_number<std::size_t>(option, *text, 2, 100'000);
        if (!count) return fail(count.error());
        options.mod_count = *count;
      } else if (option == "--override-files") {
        auto count = parse_number<std::size_t>(option, *text, 0, 100'000);
        if (!count) return fail(count.error());
        options.override_files = *count;
      } else if (option == "--mod-size") {
        auto size = parse_number<std::uint64_t>(option, *text, 1, std::uint64_t{1} << 32);
        if (!size) return fail(size.error());
        options.mod_size = *size;
      } else {
        auto delay = parse_number<long>(option, *text, 0, 600'000);
        if (!delay) return fail(delay.error());
        options.catalog_delay = std::chrono::milliseconds(*delay);
      }
    } else {
      return fail("unknown option \"" + std::string(option) + "\"");
    }
  }
  if (options.tls_port && (options.tls_cert.empty() || options.tls_key.empty()))
    return fail("--tls-port needs --tls-cert and --tls-key");
  return options;
}

std::string server_usage() {
  return R"(Usage: content_server [options]

Serves the Varnel Client catalog, Fabric profiles, modpacks and mods on
127.0.0.1, all generated at start.

  --port N               port to listen on (default 18481; 0 picks a free one)
  --pack-version 1|2     pack release offered at start (default 1); switch later
                         with POST /control/pack-version and the body 1 or 2
  --mods N               N generated mods instead of the built-in dozen
  --mod-size BYTES       size of each generated mod with --mods (default 512000)
  --override-files N     N more configuration files of 1 to 4 KiB in the pack
  --no-override-mods     no branding mod in the override trees, so that an
                         update finds every override file in place already
  --slow                 mod bodies trickle out, 64 KiB every 100 ms
  --catalog-delay-ms MS  answer the catalog only after MS milliseconds
  --hold-catalog         answer the catalog only after POST /control/release-catalog
  --hold-fabric-profile  answer Fabric profiles only after
                         POST /control/release-fabric-profile
  --hold-mods            the first mod an installation asks for stops half way
                         until POST /control/release-mods, so that the window
                         shows its progress bar for as long as a test needs;
                         POST /control/hold-mods holds the next installation's
  --cjk-labels           the catalog's labels end in Chinese, Japanese and Korean
  --fault missing-first-url
                         every mod's first address answers 404
  --fault wrong-digest   one mod is served with a changed byte
  --public-url URL       the base address the catalog and packs name (default:
                         this server's own, http://127.0.0.1:PORT)
  --mods-url URL         the base address of the mods (default: the one above)
  --tls-port N           also serve everything over TLS on port N (0 picks one),
                         with --tls-cert FILE and --tls-key FILE (PEM)
)";
}

}  // namespace varnel::content_server
