#pragma once
// A GET that takes its proxy routes in turn: the next one only while the
// proxy (or, direct, the server) cannot be reached at all. An answer that
// comes back through a proxy, an error status among them, is final.

#include <curl/curl.h>

#include <chrono>
#include <set>
#include <string>

#include "http/curl_get.h"
#include "http/proxy_routes.h"

namespace varnel {

class ProxyRouter {
 public:
  explicit ProxyRouter(SystemProxySource system) : system_(std::move(system)) {}

  // perform_get over the routes of `url`. Each request sets its route on
  // the handle, so a direct one never falls back to the environment. A
  // failure through a proxy names it after the address: "GET " + url, then
  // "via proxy host:port", then the cause.
  GetOutcome get(CURL* curl, const std::string& url, std::chrono::milliseconds timeout, BodyDeadline deadline,
                 BodySink& sink);

 private:
  SystemProxySource system_;
  // Proxies this client could not reach: later requests try them last, so
  // that a dead first entry of a script's list costs its wait once, not
  // once per file.
  std::set<std::string> unreachable_;
};

}  // namespace varnel
