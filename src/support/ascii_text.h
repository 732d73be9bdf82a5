#pragma once
// Case in text that machines read (schemes, header names, host names,
// digests, file names Windows compares): ASCII letters only, whatever the
// locale, so that no other byte of a UTF-8 text is ever changed.

#include <string>
#include <string_view>

namespace varnel {

char ascii_lower(char c);
std::string lowered(std::string_view text);

bool equal_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

}  // namespace varnel
