#include "support/misbehaving_replies.h"

#include <array>

namespace varnel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* binary_type = "application/octet-stream";

// 64 KiB of bytes that are no document at all.
const std::string& endless_piece() {
  static const std::string piece(64 * 1024, 'e');
  return piece;
}

void append_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

}  // namespace

std::string_view name_of(Misbehaviour misbehaviour) {
  switch (misbehaviour) {
    case Misbehaviour::endless_unannounced: return "EndlessUnannounced";
    case Misbehaviour::endless_chunked: return "EndlessChunked";
    case Misbehaviour::endless_announced: return "EndlessAnnounced";
    case Misbehaviour::trickle: return "Trickle";
    case Misbehaviour::portal_page: return "PortalPage";
    case Misbehaviour::partial_content: return "PartialContent";
    case Misbehaviour::not_modified: return "NotModified";
    case Misbehaviour::empty: return "Empty";
    case Misbehaviour::unasked_gzip: return "UnaskedGzip";
    case Misbehaviour::corrupted: return "Corrupted";
  }
  return "Unknown";
}

void PrintTo(Misbehaviour misbehaviour, std::ostream* out) { *out << name_of(misbehaviour); }

std::string gzip_stored(std::string_view bytes) {
  // Header: magic, deflate, no flags, no time, no extra flags, unknown system.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // One final stored block; a test body stays below its 65,535 bytes.
  out.push_back('\x01');
  auto length = static_cast<std::uint32_t>(bytes.size());
  append_le(out, length, 2);
  append_le(out, ~length & 0xffff, 2);
  out.append(bytes);
  append_le(out, crc32(bytes), 4);
  append_le(out, length, 4);
  return out;
}

Reply misbehaving(Misbehaviour misbehaviour, std::string body) {
  switch (misbehaviour) {
    case Misbehaviour::endless_unannounced:
      return {[](const httplib::Request&, httplib::Response& response, const Reply::Pause&) {
        response.set_content_provider(binary_type, [](std::size_t, httplib::DataSink& sink) {
          return sink.write(endless_piece().data(), endless_piece().size());
        });
      }};
    case Misbehaviour::endless_chunked:
      return {[](const httplib::Request&, httplib::Response& response, const Reply::Pause&) {
        response.set_chunked_content_provider(binary_type, [](std::size_t, httplib::DataSink& sink) {
          return sink.write(endless_piece().data(), endless_piece().size());
        });
      }};
    case Misbehaviour::endless_announced:
      return {[](const httplib::Request&, httplib::Response& response, const Reply::Pause&) {
        response.set_content_provider(endless_announced_length, binary_type,
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        return sink.write(endless_piece().data(), endless_piece().size());
                                      });
      }};
    case Misbehaviour::trickle:
      return {[](const httplib::Request&, httplib::Response& response, const Reply::Pause& wait) {
        response.set_chunked_content_provider(binary_type,
                                              [wait](std::size_t offset, httplib::DataSink& sink) {
                                                if (offset >= 1000) {
                                                  sink.done();
                                                  return true;
                                                }
                                                return wait(500ms) && sink.write("t", 1);
                                              });
      }};
    case Misbehaviour::portal_page:
      return Reply::fixed(
          "<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>"
          "<body><form action=\"/login\"><input name=\"ticket\"></form></body></html>\n",
          200, "text/html");
    case Misbehaviour::partial_content:
      return Reply::fixed(body.substr(0, body.size() / 2), 206, "application/json");
    case Misbehaviour::not_modified:
      return {[](const httplib::Request&, httplib::Response& response, const Reply::Pause&) {
        response.status = 304;
      }};
    case Misbehaviour::empty: return Reply::fixed("", 200, "application/json");
    case Misbehaviour::unasked_gzip:
      return {[gzip = gzip_stored(body)](const httplib::Request&, httplib::Response& response,
                                         const Reply::Pause&) {
        response.set_content(gzip, "application/json");
        response.set_header("Content-Encoding", "gzip");
      }};
    case Misbehaviour::corrupted:
      for (std::size_t i = 0; i < body.size(); i += 10) body[i] = static_cast<char>(body[i] ^ 0x20);
      return Reply::fixed(std::move(body), 200, "application/json");
  }
  return Reply::fixed("", 500);
}

}  // namespace varnel::testing
