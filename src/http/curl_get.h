#pragma once
// One GET on a reused libcurl handle: recognising the final response, the
// time-out watchdog, and handing the body to a sink. The handle's fixed
// settings (user agent, protocols, redirects) belong to its owner.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel {

// What the time-out bounds once the headers have arrived.
enum class BodyDeadline {
  whole_body,  // the reading of the entire body
  each_piece,  // the wait for each next piece of the body
};

// Receives the body of a final response with a success status.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Called once, as soon as the headers are in; `announced` is the content
  // length, 0 when the server sent none. An error here ends the transfer.
  virtual Status start(std::uint64_t announced) = 0;
  // Called for each piece of the body (never empty). An error ends the transfer.
  virtual Status write(std::string_view piece) = 0;
};

struct GetOutcome {
  // Failures before the final status, and error statuses, come as "GET " + url
  // around the cause; a failed body read comes as libcurl's own message; a
  // sink's error comes unchanged, and an exception it throws as "GET " + url
  // around a description.
  Status result;
  // The final response's status; 0 when none arrived.
  long http_status = 0;
  // libcurl's own result of the transfer.
  CURLcode code = CURLE_OK;
};

GetOutcome perform_get(CURL* curl, const std::string& url, std::chrono::milliseconds timeout,
                       BodyDeadline deadline, BodySink& sink);

// The text of a time-out after `timeout`.
std::string timeout_message(std::chrono::milliseconds timeout);

}  // namespace varnel
