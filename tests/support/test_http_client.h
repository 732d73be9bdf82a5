#pragma once

#include <chrono>
#include <memory>

#include "http/http_net_client.h"
#include "support/test_server.h"

namespace varnel::testing {

// A real HttpNetClient aimed at `server`: the server stands in for the Fabric
// metadata service, and an HttpsTestServer's CA is trusted. Throws when the
// client cannot be built.
std::unique_ptr<HttpNetClient> make_test_client(const TestServer& server,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A bound no test body comes near, for tests of anything but bounds.
inline const SizeLimit any_test_size = SizeLimit::most(std::uint64_t{1} << 30, "a test's body");

// Creates (or empties) `destination`, downloads `url` into it through
// `client` and closes it.
Status download_into(NetClient& client, const std::string& url, const std::filesystem::path& destination,
                     const DownloadProgress& progress = {}, const SizeLimit& limit = any_test_size);

}  // namespace varnel::testing
