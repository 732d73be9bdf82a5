#pragma once
// Windows' proxy settings in the forms the system keeps them: the proxy
// server of Settings → Network & Internet → Proxy (one address, or one per
// scheme), its list of exceptions, and a setup script's answer. Plain text
// work, the same on every system, so that it is tested where the project is
// developed; only reading the settings is the system's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

// One way to reach an address.
struct ProxyEntry {
  // "host:port" of an HTTP proxy; empty for a direct connection.
  std::string proxy;

  bool direct() const { return proxy.empty(); }
  friend bool operator==(const ProxyEntry&, const ProxyEntry&) = default;
};

// The ways to reach an address, to be tried in this order while the one
// before cannot be reached. Empty: direct.
using ProxyList = std::vector<ProxyEntry>;

// What the settings look at in an address: its scheme and host in lower
// case (an IPv6 host without its brackets) and its port, the scheme's own
// when the address names none.
struct AddressParts {
  std::string scheme;
  std::string host;
  int port = 0;
};

// Nothing when `url` is not an absolute address with a host.
std::optional<AddressParts> address_parts(std::string_view url);

// The proxy that Windows' proxy server setting names for `scheme`. The
// setting is "host:port" for every scheme, or a list per scheme such as
// "http=host:port;https=host:port;ftp=…", where a scheme the list does not
// name goes direct. A missing port is 80, as Windows has it. Nothing when
// the setting names no HTTP proxy for the scheme (SOCKS is not one).
std::optional<std::string> manual_proxy_for(std::string_view setting, std::string_view scheme);

// Whether Windows' exceptions send `address` past the proxy server: a list
// separated by ";" (or spaces or commas) of host patterns, each with "*"
// for any run of characters and optionally a scheme ("https://…") and a
// port (":8080"), compared without regard to case; "<local>" names every
// host without a dot. Loopback (localhost, 127.*, ::1) always goes direct,
// unless the list holds "<-loopback>".
bool bypasses_proxy(std::string_view exceptions, const AddressParts& address);

// A setup script's answer, "PROXY a:3128; PROXY b:8080; DIRECT", or the
// list that WinHTTP makes of one, "a:3128;b:8080", as the entries to try.
// Entries of kinds other than an HTTP proxy (SOCKS, HTTPS) and of kinds
// this client does not know are left out whole; an answer without a usable
// entry is an empty list: direct.
ProxyList parse_script_answer(std::string_view answer);

}  // namespace varnel::platform
