#pragma once
// The content server's command line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel::content_server {

inline constexpr int default_port = 18481;

struct ServerOptions {
  // 0 picks a free port; the listening line tells which.
  int port = default_port;
  // Which release of the pack the catalog offers at start: 1 or 2.
  int pack_version = 1;
  // Replaces the built-in mods by `mod_count` generated ones of `mod_size`
  // bytes each, for measuring large installations.
  std::optional<std::size_t> mod_count;
  std::uint64_t mod_size = 512'000;
  // Adds this many generated configuration files of 1 to 4 KiB to the
  // pack's overrides, for measuring override-heavy packs.
  std::size_t override_files = 0;
  // Mod bodies trickle out in 64 KiB pieces every 100 ms.
  bool slow = false;
  // The catalog is answered only after this long.
  std::chrono::milliseconds catalog_delay{0};
  // The catalog is answered only after POST /control/release-catalog, so
  // that a test can look at the window while it waits.
  bool hold_catalog = false;
  // Every Fabric profile is answered only after POST
  // /control/release-fabric-profile, so that a test can look at the window
  // during the installation's step that shows no progress bar.
  bool hold_fabric_profile = false;
  // Each installation's first mod stops half way until POST
  // /control/release-mods; POST /control/hold-mods holds the next one.
  bool hold_mods = false;
  // Every mod's first address answers 404; the second one works.
  bool missing_first_url = false;
  // One mod is served with a changed byte, so its SHA-512 does not match.
  bool wrong_digest = false;
  // The catalog's labels end in Chinese, Japanese and Korean words, for
  // looking at the window with characters from the system's fonts.
  bool cjk_labels = false;
  // The override trees without their branding mod.
  bool no_override_mods = false;
  // The base address that the catalog and the packs name, when not this
  // server's own "http://127.0.0.1:PORT": a host name that only a proxy
  // resolves, say.
  std::string public_url;
  // The base address of the mods, when not `public_url`'s.
  std::string mods_url;
  // Everything is also served over TLS on this port of 127.0.0.1 (0 picks a
  // free one; a second listening line tells which), with this certificate
  // and key (PEM files).
  std::optional<int> tls_port;
  std::string tls_cert;
  std::string tls_key;
  bool help = false;
};

Result<ServerOptions> parse_server_options(const std::vector<std::string_view>& arguments);

std::string server_usage();

}  // namespace varnel::content_server
