#include "support/ntlm_messages.h"

#include <array>
#include <cstdint>
#include <vector>

#include "support/base64.h"

namespace varnel::testing {
namespace {

constexpr std::string_view signature{"NTLMSSP\0", 8};

std::optional<std::string> base64_decode(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::optional<std::string> message_of(std::string_view authorization) {
  if (!authorization.starts_with("NTLM ")) return std::nullopt;
  auto message = base64_decode(authorization.substr(5));
  if (!message || message->size() < 12 || !message->starts_with(signature)) return std::nullopt;
  return message;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put(std::vector<unsigned char>& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

std::vector<unsigned char> utf16(std::string_view ascii) {
  std::vector<unsigned char> bytes;
  for (char c : ascii) put(bytes, static_cast<unsigned char>(c), 2);
  return bytes;
}

}  // namespace

std::optional<int> ntlm_message_type(std::string_view authorization) {
  auto message = message_of(authorization);
  if (!message) return std::nullopt;
  return static_cast<int>(little_endian(*message, 8, 4));
}

std::string ntlm_challenge_header() {
  // Unicode, request target, NTLM, always sign, domain target, extended
  // session security, target information, version, 128- and 56-bit keys.
  constexpr std::uint32_t flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 |
                                  0x00080000 | 0x00800000 | 0x02000000 | 0x20000000 | 0x80000000;
  std::vector<unsigned char> name = utf16("VARNEL");
  // MsvAvNbDomainName, then MsvAvEOL.
  std::vector<unsigned char> information;
  put(information, 2, 2);
  put(information, static_cast<std::uint32_t>(name.size()), 2);
  information.insert(information.end(), name.begin(), name.end());
  put(information, 0, 4);

  constexpr std::uint32_t header_size = 56;
  std::vector<unsigned char> message(signature.begin(), signature.end());
  put(message, 2, 4);
  put(message, static_cast<std::uint32_t>(name.size()), 2);
  put(message, static_cast<std::uint32_t>(name.size()), 2);
  put(message, header_size, 4);
  put(message, flags, 4);
  for (unsigned char c : std::array<unsigned char, 8>{1, 2, 3, 4, 5, 6, 7, 8}) message.push_back(c);
  put(message, 0, 4);
  put(message, 0, 4);
  put(message, static_cast<std::uint32_t>(information.size()), 2);
  put(message, static_cast<std::uint32_t>(information.size()), 2);
  put(message, header_size + static_cast<std::uint32_t>(name.size()), 4);
  // Version 6.1, build 7601, NTLM revision 15.
  for (unsigned char c : std::array<unsigned char, 8>{6, 1, 0xB1, 0x1D, 0, 0, 0, 15}) message.push_back(c);
  message.insert(message.end(), name.begin(), name.end());
  message.insert(message.end(), information.begin(), information.end());
  return "NTLM " + base64_encode(message);
}

std::optional<std::string> ntlm_user(std::string_view authorization) {
  auto message = message_of(authorization);
  if (!message || message->size() < 64 || little_endian(*message, 8, 4) != 3) return std::nullopt;
  std::uint32_t length = little_endian(*message, 36, 2);
  std::uint32_t offset = little_endian(*message, 40, 4);
  bool unicode = (little_endian(*message, 60, 4) & 1) != 0;
  if (offset > message->size() || length > message->size() - offset) return std::nullopt;
  std::string_view field = std::string_view(*message).substr(offset, length);
  if (!unicode) return std::string(field);
  std::string user;
  for (std::size_t i = 0; i + 1 < field.size(); i += 2) user.push_back(field[i]);
  return user;
}

}  // namespace varnel::testing
