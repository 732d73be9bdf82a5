#pragma once
// The proxy's side of an NTLM sign-in, as far as a test proxy takes it:
// tell the client's messages apart, send a challenge, read who answered.
// Nothing is verified: that needs the user's domain.

#include <optional>
#include <string>
#include <string_view>

namespace varnel::testing {

// The message type (1: negotiate, 3: authenticate) of a header value
// "NTLM <base64>"; nothing when it is no NTLM message.
std::optional<int> ntlm_message_type(std::string_view authorization);

// "NTLM <base64>" of a challenge message for the domain "VARNEL".
std::string ntlm_challenge_header();

// The user name in an authenticate message's header value; nothing when it
// is none.
std::optional<std::string> ntlm_user(std::string_view authorization);

}  // namespace varnel::testing
