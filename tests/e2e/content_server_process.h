#pragma once
// The project's local content server, run as its own process on the port
// that the demo build of the installer is compiled to use.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace varnel::e2e {

class ContentServerProcess {
 public:
  // Starts the server with `flags` and waits until it listens. Another test
  // program may still hold the port for a moment; the start is retried.
  ContentServerProcess(std::vector<std::string> flags, std::filesystem::path log);
  ContentServerProcess(const ContentServerProcess&) = delete;
  ContentServerProcess& operator=(const ContentServerProcess&) = delete;
  // Stops the server; a test fails if it did not end cleanly (a crash, or a
  // leak that the sanitizer build reports at exit).
  ~ContentServerProcess();

  const std::string& base_url() const { return base_url_; }
  // Where the catalog says the packs are: what --public-url gave, else
  // base_url().
  const std::string& public_url() const { return public_url_; }
  // With --tls-port: "https://127.0.0.1:PORT"; else empty.
  const std::string& secure_base_url() const { return secure_base_url_; }
  // GET of `path` on the server: the body, or throws on another status.
  std::string get(const std::string& path) const;
  // Switches the catalog to the other release of the pack.
  void set_pack_version(int version) const;
  // Lets a catalog held by --hold-catalog go out.
  void release_catalog() const;
  // Lets Fabric profiles held by --hold-fabric-profile go out.
  void release_fabric_profile() const;
  // With --hold-mods: lets the held mod go on, and holds the first mod of
  // the next installation.
  void release_mods() const;
  void hold_mods() const;
  // One line per request, "METHOD /path STATUS".
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> process_;
  std::string base_url_;
  std::string public_url_;
  std::string secure_base_url_;
};

}  // namespace varnel::e2e
