#include "platform/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "support/ascii_text.h"

namespace varnel::platform {
namespace {

// The pieces of `text` between any of `separators`, empty ones left out.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t end = text.find_first_of(separators);
    if (end != 0) pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

std::optional<int> port_number(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Whether `word`, followed by another word in its entry of a setup script's
// answer, is the kind of the entry ("PROXY", "SOCKS5") rather than a proxy
// of WinHTTP's bare list. Nothing tells a bare name without a dot or a
// port from a kind, so such a name followed by another proxy without a ";"
// between them reads as one.
bool is_kind_name(std::string_view word) {
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// "host:port" for an HTTP proxy written as Windows accepts it: "host",
// "host:port", "[v6]:port", with or without "http://". Anything else, and
// every character that would change what libcurl reads from the address
// ('@', '/', spaces), makes it unusable.
std::optional<std::string> normalized_proxy(std::string_view address) {
  if (std::size_t scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    if (!equal_ignoring_case(address.substr(0, scheme_end), "http")) return std::nullopt;
    address.remove_prefix(scheme_end + 3);
  }
  if (address.ends_with('/')) address.remove_suffix(1);
  std::string_view host = address;
  std::string_view port = "80";
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = address.substr(0, close + 1);
    std::string_view inside = host.substr(1, host.size() - 2);
    if (!std::all_of(inside.begin(), inside.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        }))
      return std::nullopt;
    std::string_view rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    if (std::size_t colon = address.find(':'); colon != std::string_view::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_character)) return std::nullopt;
  }
  if (!port_number(port)) return std::nullopt;
  return std::string(host) + ":" + std::string(port);
}

// `pattern`, with "*" for any run of characters, against all of `text`,
// without regard to ASCII case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  return host.starts_with("127.") && std::all_of(host.begin(), host.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
         });
}

// One exception against the address.
bool exception_matches(std::string_view item, const AddressParts& address) {
  if (equal_ignoring_case(item, "<local>")) {
    // An IPv6 address has no dot either, but it is no local name.
    return address.host.find('.') == std::string::npos && address.host.find(':') == std::string::npos;
  }
  std::string_view pattern = item;
  if (std::size_t scheme_end = pattern.find("://"); scheme_end != std::string_view::npos) {
    if (!wildcard_match(pattern.substr(0, scheme_end), address.scheme)) return false;
    pattern.remove_prefix(scheme_end + 3);
  }
  if (pattern.ends_with('/')) pattern.remove_suffix(1);
  std::optional<int> port;
  if (std::size_t colon = pattern.rfind(':'); colon != std::string_view::npos) {
    std::string_view before = pattern.substr(0, colon);
    // "[::1]:8080" or "host:8080", but not the colons of a bare IPv6 pattern.
    bool bracketed = before.starts_with('[') && before.ends_with(']');
    if (bracketed || before.find(':') == std::string_view::npos) {
      port = port_number(pattern.substr(colon + 1));
      if (!port) return false;
      pattern = before;
    }
  }
  if (pattern.starts_with('[') && pattern.ends_with(']')) pattern = pattern.substr(1, pattern.size() - 2);
  if (port && *port != address.port) return false;
  return !pattern.empty() && wildcard_match(pattern, address.host);
}

}  // namespace

std::optional<AddressParts> address_parts(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  AddressParts parts;
  parts.scheme = lowered(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = lowered(host);
  if (!port.empty()) {
    auto number = port_number(port);
    if (!number) return std::nullopt;
    parts.port = *number;
  } else {
    parts.port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : 0;
  }
  return parts;
}

std::optional<std::string> manual_proxy_for(std::string_view setting, std::string_view scheme) {
  std::optional<std::string_view> for_scheme;
  std::optional<std::string_view> for_all;
  for (std::string_view item : split(setting, "; \t\r\n")) {
    std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && equals < item.find("://")) {
      if (!for_scheme && equal_ignoring_case(item.substr(0, equals), scheme))
        for_scheme = item.substr(equals + 1);
    } else if (!for_all) {
      for_all = item;
    }
  }
  if (for_scheme) return normalized_proxy(*for_scheme);
  if (for_all) return normalized_proxy(*for_all);
  return std::nullopt;
}

bool bypasses_proxy(std::string_view exceptions, const AddressParts& address) {
  std::vector<std::string_view> items = split(exceptions, ";, \t\r\n");
  bool loopback_through_proxy = std::any_of(items.begin(), items.end(), [](std::string_view item) {
    return equal_ignoring_case(item, "<-loopback>");
  });
  if (!loopback_through_proxy && is_loopback(address.host)) return true;
  return std::any_of(items.begin(), items.end(),
                     [&](std::string_view item) { return exception_matches(item, address); });
}

ProxyList parse_script_answer(std::string_view answer) {
  ProxyList entries;
  for (std::string_view entry : split(answer, ";")) {
    std::vector<std::string_view> words = split(entry, " \t\r\n");
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string word = lowered(words[i]);
      bool address_follows = i + 1 < words.size();
      if (word == "direct") {
        entries.push_back({});
      } else if (word == "proxy" || word == "http") {
        if (!address_follows) break;
        if (auto proxy = normalized_proxy(words[++i])) entries.push_back({*proxy});
      } else if (word == "https" || word == "socks" || word == "socks4" || word == "socks5" ||
                 (address_follows && is_kind_name(words[i]))) {
        // A kind this client does not use, or does not know (a script
        // written for newer browsers): the entry is left out whole, as
        // browsers leave it out.
        break;
      } else if (auto proxy = normalized_proxy(words[i])) {
        // WinHTTP's own list names its proxies bare.
        entries.push_back({*proxy});
      }
    }
  }
  return entries;
}

}  // namespace varnel::platform
