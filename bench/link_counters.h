#pragma once
// Reading what the benchmark's delay link and content server count.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnel::bench {

// TCP connection attempts from the root namespace's end of the delay link
// ("a_to_b_connections" in its counts file); nothing when unreadable.
std::optional<std::uint64_t> link_connection_attempts(const std::filesystem::path& counts_file);

// The connections the benchmark content server has accepted, from its
// /bench/connections route; nothing when the server has no such route. The
// question itself opens one connection, which the answer includes.
std::optional<std::uint64_t> server_connections(const std::string& base_url,
                                                const std::filesystem::path& ca_file);

}  // namespace varnel::bench
