#pragma once
// Which of the languages the program carries a player gets, from the
// languages they prefer.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// The first of `preferred` (language tags, most preferred first: "de-DE",
// "pt-BR", "zh-Hant-TW"; POSIX names such as "de_DE" read the same) that
// one of `available` serves, and the index of the one that serves it. A tag
// is served by the same tag, ignoring case, else by the first available
// tag of its language. Chinese goes by script: zh-CN, zh-SG and zh-Hans are
// Simplified, zh-TW, zh-HK, zh-MO and zh-Hant Traditional, a bare zh
// Simplified; one script never serves the other. Nothing when none is
// served.
std::optional<std::size_t> choose_language(std::span<const std::string> preferred,
                                           std::span<const std::string_view> available);

}  // namespace varnel
