#pragma once
// The network interface of the installer: three blocking operations.

#include <cstdint>
#include <functional>
#include <string>

#include "http/size_limit.h"
#include "platform/files.h"
#include "support/error.h"

namespace varnel {

// Called after every piece written: bytes written so far, and the size the
// server announced (0 when it announced none).
using DownloadProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

// Real profiles weigh a few KiB; the bound keeps a body that never ends
// from filling the memory.
inline constexpr std::uint64_t fabric_profile_size_limit = 1024 * 1024;

class NetClient {
 public:
  virtual ~NetClient() = default;

  // The response body of a GET of `url`; a body longer than `limit` fails,
  // and is never held whole.
  virtual Result<std::string> fetch_bytes(const std::string& url, const SizeLimit& limit) = 0;
  // The Fabric loader's version profile for the pair, unchanged: the body
  // of a 200 answer of at most fabric_profile_size_limit bytes.
  virtual Result<std::string> fetch_fabric_profile(const std::string& mc_version,
                                                   const std::string& loader_version) = 0;
  // Streams the body of a GET of `url` into `destination`, a file the caller
  // created and closes; nothing is written unless the server answers with
  // success. A body longer than `limit` fails: before its first byte when
  // the server announces such a length, otherwise before the piece that
  // goes past it, so that the file never holds more than `limit`.
  virtual Status download_to_file(const std::string& url, FileWriter& destination, const SizeLimit& limit,
                                  const DownloadProgress& progress) = 0;
};

}  // namespace varnel
