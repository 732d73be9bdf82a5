#pragma once
// Base addresses chosen when the program is built, each without a trailing
// slash. They cannot be changed while the program runs.

#include <string_view>

namespace varnel::build_config {

extern const std::string_view content_server_url;
extern const std::string_view fabric_meta_url;
extern const std::string_view website_url;

}  // namespace varnel::build_config
