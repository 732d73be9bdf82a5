#pragma once
// The window's texts in the player's language: English, the source, or the
// translations of one of the catalogs compiled into the program. Chosen once
// as the program starts; nothing is stored.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/window_texts.h"

namespace varnel {

class Language {
 public:
  static const Language& english();
  // A language from a compiled catalog: every text it lacks, and every text
  // of a catalog that cannot be read, stays English.
  static Language from_catalog(std::string tag, std::span<const unsigned char> compiled);

  // "en", "de", "pt-BR".
  const std::string& tag() const { return tag_; }
  std::string_view text(Text text) const { return texts_[static_cast<std::size_t>(text)]; }
  // The text with its values in place; a verbatim text as it is.
  std::string say(const WindowText& text) const;
  // How many of the texts have a translation of their own.
  std::size_t translated_count() const { return translated_; }

 private:
  Language() = default;
  std::string tag_;
  std::vector<std::string> texts_;
  std::size_t translated_ = 0;
};

// English first, then one language per catalog compiled into the program.
std::span<const Language> carried_languages();

// The language for a player who prefers `preferred`, most preferred first
// (see choose_language); English when the program carries none of them.
const Language& language_for(std::span<const std::string> preferred);

}  // namespace varnel
