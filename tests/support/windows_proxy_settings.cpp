#include "support/windows_proxy_settings.h"

#include <cstdint>

namespace varnel::testing {
namespace {

void put(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put(std::string& bytes, const std::string& text) {
  put(bytes, static_cast<std::uint32_t>(text.size()));
  bytes += text;
}

}  // namespace

std::string default_connection_settings(const WindowsProxySettings& settings) {
  constexpr std::uint32_t version = 0x46;
  // Direct is always among the flags, as Windows writes them.
  std::uint32_t flags = 0x01;
  if (!settings.proxy_server.empty()) flags |= 0x02;
  if (!settings.script_url.empty()) flags |= 0x04;
  if (settings.auto_detect) flags |= 0x08;
  std::string bytes;
  put(bytes, version);
  put(bytes, 1);  // the number of changes so far
  put(bytes, flags);
  put(bytes, settings.proxy_server);
  put(bytes, settings.exceptions);
  put(bytes, settings.script_url);
  // What Windows keeps of its last detection; nothing here.
  bytes.append(32, '\0');
  return bytes;
}

std::string hex_digits(const std::string& bytes) {
  constexpr const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::string script_for_test_hosts(const std::string& proxy_address) {
  return "function FindProxyForURL(url, host) {\n"
         "  if (dnsDomainIs(host, \".varnel.test\"))\n"
         "    return \"PROXY " +
         proxy_address +
         "; DIRECT\";\n"
         "  return \"DIRECT\";\n"
         "}\n";
}

}  // namespace varnel::testing
