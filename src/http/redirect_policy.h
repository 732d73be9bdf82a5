#pragma once
// Where a request may be redirected to.

#include <string_view>

namespace varnel {

// The protocols a redirect of a GET of `url` may lead to, as libcurl's
// CURLOPT_REDIR_PROTOCOLS_STR takes them: an https address only to https,
// so that nobody on the way can swap what it answers; an http address (the
// local test and demo servers) to either.
const char* redirect_protocols(std::string_view url);

}  // namespace varnel
