#include "link_counters.h"

#include <fstream>

#include "http/http_net_client.h"

namespace varnel::bench {

std::optional<std::uint64_t> link_connection_attempts(const std::filesystem::path& counts_file) {
  std::ifstream counts(counts_file);
  std::string name;
  std::uint64_t value = 0;
  while (counts >> name >> value) {
    if (name == "a_to_b_connections") return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> server_connections(const std::string& base_url,
                                                const std::filesystem::path& ca_file) {
  auto client = build_http_client({.fabric_meta_url = base_url, .test_ca_file = ca_file});
  if (!client) return std::nullopt;
  auto answer =
      (*client)->fetch_bytes(base_url + "/bench/connections", SizeLimit::most(1024 * 1024, "a count"));
  if (!answer) return std::nullopt;
  try {
    return std::stoull(*answer);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace varnel::bench
