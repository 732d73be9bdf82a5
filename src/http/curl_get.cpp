#include "http/curl_get.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>
#include <new>
#include <optional>

#include "support/ascii_text.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The state of one transfer, shared by libcurl's callbacks.
struct Transfer {
  Transfer(CURL* curl, const std::string& url, BodySink& sink, Clock::duration timeout, BodyDeadline deadline)
      : curl(curl), url(url), sink(sink), timeout(timeout), deadline(deadline) {}

  CURL* curl;
  const std::string& url;
  BodySink& sink;
  Clock::duration timeout;
  BodyDeadline deadline;
  Clock::time_point started = Clock::now();

  // The header block being read. With redirects followed, libcurl shows the
  // headers of every hop; only the last block belongs to the final response.
  long block_status = 0;
  bool block_has_location = false;
  bool block_is_chunked = false;
  std::optional<std::uint64_t> block_length;

  bool final_arrived = false;
  long http_status = 0;
  Clock::time_point headers_arrived;
  Clock::time_point last_piece;

  std::optional<Error> sink_error;
  bool timed_out = false;
  std::array<char, CURL_ERROR_SIZE> curl_error{};

  void begin_block(std::string_view status_line) {
    block_status = 0;
    block_has_location = false;
    block_is_chunked = false;
    block_length.reset();
    // "HTTP/1.1 200 OK", "HTTP/2 200"
    std::string_view rest = status_line.substr(std::min(status_line.find(' '), status_line.size()));
    rest = trimmed(rest);
    if (auto code = parse_number<long>(rest.substr(0, 3))) block_status = *code;
  }

  void note_header(std::string_view line) {
    if (starts_with_ignoring_case(line, "location:")) {
      block_has_location = !trimmed(line.substr(9)).empty();
    } else if (starts_with_ignoring_case(line, "content-length:")) {
      block_length = parse_number<std::uint64_t>(trimmed(line.substr(15)));
    } else if (starts_with_ignoring_case(line, "transfer-encoding:")) {
      block_is_chunked = line.find("chunked") != std::string_view::npos;
    }
  }

  // False when the transfer must end here.
  bool end_block() {
    if (block_status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &block_status);
    if (block_status < 200) return true;  // an interim answer; the real one follows
    // A proxy's challenge: libcurl answers it with the system's sign-in and
    // asks again, or, when it cannot, ends with this answer as the last.
    if (block_status == 407) return true;
    // libcurl follows this one on its own.
    if (block_status >= 300 && block_status < 400 && block_has_location) return true;
    return arrive(block_status, block_is_chunked ? 0 : block_length.value_or(0));
  }

  bool arrive(long status, std::uint64_t announced) {
    final_arrived = true;
    http_status = status;
    headers_arrived = last_piece = Clock::now();
    // An error status fails the request whatever its body says.
    if (status >= 400) return false;
    return deliver([&] { return sink.start(announced); });
  }

  template <class Step>
  bool deliver(Step step) {
    // Exceptions must not cross libcurl's C frames.
    try {
      Status done = step();
      if (!done) {
        sink_error = std::move(done.error());
        return false;
      }
      return true;
    } catch (const std::bad_alloc&) {
      // The window shows only the outermost message, and a player can do
      // nothing with the name of an exception.
      sink_error = Error::message("not enough memory for the response").wrap("GET " + url);
      return false;
    } catch (const std::exception& exception) {
      sink_error = Error::message(exception.what()).wrap("GET " + url);
      return false;
    }
  }

  bool past_deadline() const {
    Clock::time_point since = started;
    if (final_arrived) since = deadline == BodyDeadline::whole_body ? headers_arrived : last_piece;
    return Clock::now() - since > timeout;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  if (user == nullptr) return size * count;
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.final_arrived) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.begin_block(line);
  } else if (line == "\r\n" || line == "\n") {
    if (!transfer.end_block()) return 0;
  } else {
    transfer.note_header(line);
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  if (user == nullptr) return size * count;
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (!transfer.final_arrived || length == 0) return length;
  if (!transfer.deliver([&] { return transfer.sink.write(std::string_view(data, length)); })) return 0;
  // Taken after the sink's work, so that a slow progress callback does not
  // count against the server.
  transfer.last_piece = Clock::now();
  return length;
}

// libcurl calls this at least about once a second, also while no byte
// arrives, which makes it a watchdog that reacts much sooner than
// CURLOPT_LOW_SPEED_TIME would.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (user == nullptr) return 0;
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.past_deadline()) return 0;
  transfer.timed_out = true;
  return 1;
}

Error curl_failure(const Transfer& transfer, CURLcode code, std::chrono::milliseconds timeout) {
  if (transfer.timed_out) return Error::message(timeout_message(timeout));
  // Once the headers are in, only the low-speed limit times out inside
  // libcurl, and its own message names the rate and the time.
  if (code == CURLE_OPERATION_TIMEDOUT && transfer.final_arrived && transfer.curl_error[0] != '\0') {
    return Error::message(transfer.curl_error.data());
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return Error::message(timeout_message(timeout));
  if (transfer.curl_error[0] != '\0') return Error::message(transfer.curl_error.data());
  return Error::message(curl_easy_strerror(code));
}

}  // namespace

std::string timeout_message(std::chrono::milliseconds timeout) {
  auto count = timeout.count();
  if (count % 1000 == 0) {
    auto seconds = count / 1000;
    return "operation timed out after " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return "operation timed out after " + std::to_string(count) + " milliseconds";
}

GetOutcome perform_get(CURL* curl, const std::string& url, std::chrono::milliseconds timeout,
                       BodyDeadline deadline, BodySink& sink) {
  Transfer transfer(curl, url, sink, timeout, deadline);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.curl_error.data());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK && !transfer.final_arrived) {
    // No header block was taken as the final answer. This is how a proxy's
    // last 407 ends: `end_block` passes over every 407, since libcurl may
    // still answer the challenge, and when it cannot, it ends the transfer
    // without error. Without this the request would succeed with an empty
    // body; with it, it fails with "HTTP status 407".
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.arrive(status, 0);
  }

  GetOutcome outcome;
  outcome.http_status = transfer.http_status;
  outcome.code = code;
  if (transfer.sink_error) {
    outcome.result = fail(std::move(*transfer.sink_error));
  } else if (transfer.final_arrived && transfer.http_status >= 400) {
    outcome.result =
        fail(Error::message("HTTP status " + std::to_string(transfer.http_status)).wrap("GET " + url));
  } else if (code != CURLE_OK) {
    Error cause = curl_failure(transfer, code, timeout);
    // Once a success status is in, the failure is the body's, and libcurl's
    // message says enough on its own.
    outcome.result = fail(transfer.final_arrived ? std::move(cause) : std::move(cause).wrap("GET " + url));
  }

  // The buffer and the callbacks' data die with `transfer`; the callbacks
  // ignore a null.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  return outcome;
}

}  // namespace varnel
