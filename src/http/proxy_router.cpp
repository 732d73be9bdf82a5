#include "http/proxy_router.h"

#include <algorithm>
#include <vector>

namespace varnel {
namespace {

// Nothing came back: no connection to the first hop could be made. With a
// proxy libcurl resolves only the proxy's name; an unanswered connection
// attempt ends with the system's own connect time-out as a failed
// connection.
bool first_hop_unreachable(const GetOutcome& outcome) {
  if (outcome.result || outcome.http_status != 0) return false;
  return outcome.code == CURLE_COULDNT_CONNECT || outcome.code == CURLE_COULDNT_RESOLVE_PROXY ||
         outcome.code == CURLE_COULDNT_RESOLVE_HOST;
}

CURLcode use_route(CURL* curl, const ProxyRoute& route) {
  const char* none = nullptr;
  std::string proxy = "http://" + route.proxy;
  bool through_proxy = route.kind == ProxyRoute::Kind::proxy;
  const char* address = through_proxy ? proxy.c_str() : route.kind == ProxyRoute::Kind::direct ? "" : none;
  CURLcode code = curl_easy_setopt(curl, CURLOPT_PROXY, address);
  // The environment's no_proxy must not apply to the system's proxy.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOPROXY, through_proxy ? "" : none);
  // The system's sign-in: Negotiate or NTLM with the current logon (SSPI
  // takes the user's own credentials when no name is given). Nothing to
  // send to a proxy that wants a password.
  if (code == CURLE_OK) {
    code = curl_easy_setopt(curl, CURLOPT_PROXYAUTH,
                            through_proxy ? CURLAUTH_NEGOTIATE | CURLAUTH_NTLM : CURLAUTH_BASIC);
  }
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, through_proxy ? ":" : none);
  return code;
}

// "GET " + url, "via proxy host:port", then the rest of the chain.
Error naming_proxy(const Error& error, const std::string& proxy) {
  const std::vector<std::string>& chain = error.chain();
  Error named = Error::message(chain.back());
  for (std::size_t i = chain.size() - 1; i-- > 1;) named = std::move(named).wrap(chain[i]);
  return std::move(named).wrap("via proxy " + proxy).wrap(chain.front());
}

}  // namespace

GetOutcome ProxyRouter::get(CURL* curl, const std::string& url, std::chrono::milliseconds timeout,
                            BodyDeadline deadline, BodySink& sink) {
  std::vector<ProxyRoute> routes = proxy_routes(url, system_);
  std::stable_partition(routes.begin(), routes.end(), [&](const ProxyRoute& route) {
    return route.kind != ProxyRoute::Kind::proxy || !unreachable_.contains(route.proxy);
  });
  GetOutcome outcome;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const ProxyRoute& route = routes[i];
    if (CURLcode code = use_route(curl, route); code != CURLE_OK) {
      outcome = {fail(Error::message(curl_easy_strerror(code)).wrap("GET " + url)), 0, code};
      break;
    }
    outcome = perform_get(curl, url, timeout, deadline, sink);
    bool unreachable = first_hop_unreachable(outcome);
    if (unreachable && route.kind == ProxyRoute::Kind::proxy) unreachable_.insert(route.proxy);
    if (!unreachable || i + 1 == routes.size()) {
      bool names_address = !outcome.result && outcome.result.error().chain().size() > 1 &&
                           outcome.result.error().outermost() == "GET " + url;
      if (route.kind == ProxyRoute::Kind::proxy && names_address) {
        outcome.result = fail(naming_proxy(outcome.result.error(), route.proxy));
      }
      break;
    }
  }
  return outcome;
}

}  // namespace varnel
