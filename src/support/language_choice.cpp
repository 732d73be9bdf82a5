#include "support/language_choice.h"

#include <vector>

#include "support/ascii_text.h"

namespace varnel {
namespace {

// The subtags of `tag` in lower case, with a POSIX locale's encoding and
// modifier ("de_DE.UTF-8@euro") left off.
std::vector<std::string> subtags(std::string_view tag) {
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::vector<std::string> parts;
  while (!tag.empty()) {
    std::size_t end = tag.find_first_of("-_");
    parts.push_back(lowered(tag.substr(0, end)));
    tag = end == std::string_view::npos ? std::string_view() : tag.substr(end + 1);
  }
  return parts;
}

// A tag in the form compared: its language, which for Chinese is the
// language with its script ("zh-hant"), and the whole tag, which for
// Chinese is the same, whatever region follows.
struct ComparedTag {
  std::string language;
  std::string whole;
};

ComparedTag compared(std::string_view tag) {
  std::vector<std::string> parts = subtags(tag);
  ComparedTag compared;
  if (parts.empty()) return compared;
  compared.language = parts.front();
  if (compared.language == "zh") {
    std::string script = "hans";
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part == "hans" || part == "hant") {
        script = part;
        break;
      }
      if (part == "tw" || part == "hk" || part == "mo") script = "hant";
    }
    compared.language = "zh-" + script;
    compared.whole = compared.language;
    return compared;
  }
  for (const std::string& part : parts) compared.whole += (compared.whole.empty() ? "" : "-") + part;
  return compared;
}

}  // namespace

std::optional<std::size_t> choose_language(std::span<const std::string> preferred,
                                           std::span<const std::string_view> available) {
  std::vector<ComparedTag> offered;
  for (std::string_view tag : available) offered.push_back(compared(tag));
  for (const std::string& tag : preferred) {
    ComparedTag wanted = compared(tag);
    if (wanted.language.empty()) continue;
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (offered[i].whole == wanted.whole) return i;
    }
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (offered[i].language == wanted.language) return i;
    }
  }
  return std::nullopt;
}

}  // namespace varnel
