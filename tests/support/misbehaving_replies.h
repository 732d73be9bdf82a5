#pragma once
// Answers of a server that misbehaves in one way at a time, for the tests of
// what the installer accepts from the network: bodies that never end, a
// body that trickles, and answers that are not the document asked for.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "support/test_server.h"

namespace varnel::testing {

enum class Misbehaviour {
  // A body that never ends, in its three forms: without a length (HTTP/1.1
  // then reads until the connection closes), chunked, and announcing 2^40
  // bytes.
  endless_unannounced,
  endless_chunked,
  endless_announced,
  // One byte every half second, 1,000 of them.
  trickle,
  // 200 with a captive portal's sign-in page.
  portal_page,
  // 206 with the first half of the body.
  partial_content,
  // 304, without a body.
  not_modified,
  // 200 with an empty body.
  empty,
  // The body gzip-compressed and labelled so, though no request asks for it.
  unasked_gzip,
  // The body with every tenth byte changed.
  corrupted,
};

std::string_view name_of(Misbehaviour misbehaviour);
// For GoogleTest's messages.
void PrintTo(Misbehaviour misbehaviour, std::ostream* out);

// The answer; `body` is what a well-behaved server would send (where the
// misbehaviour uses it).
Reply misbehaving(Misbehaviour misbehaviour, std::string body = {});

// The announced length of endless_announced.
inline constexpr std::uint64_t endless_announced_length = std::uint64_t{1} << 40;

// `bytes` as a gzip file: one stored deflate block.
std::string gzip_stored(std::string_view bytes);

}  // namespace varnel::testing
