#pragma once
// The network interface of the installer: three blocking operations.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "support/error.h"

namespace varnel {

// Called after every piece written: bytes written so far, and the size the
// server announced (0 when it announced none).
using DownloadProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

class NetClient {
 public:
  virtual ~NetClient() = default;

  // The response body of a GET of `url`.
  virtual Result<std::string> fetch_bytes(const std::string& url) = 0;
  // The Fabric loader's version profile for the pair, unchanged.
  virtual Result<std::string> fetch_fabric_profile(const std::string& mc_version,
                                                   const std::string& loader_version) = 0;
  // Streams the body of a GET of `url` into `destination`, a file the caller
  // created and closes; nothing is written unless the server answers with
  // success.
  virtual Status download_to_file(const std::string& url, FileWriter& destination,
                                  const DownloadProgress& progress) = 0;
};

}  // namespace varnel
