#include "support/language.h"

#include "support/compiled_catalog.h"
#include "support/embedded_catalogs.h"
#include "support/language_choice.h"

namespace varnel {

const Language& Language::english() {
  static const Language english = [] {
    Language language;
    language.tag_ = "en";
    for (const TextEntry& entry : window_text_table()) language.texts_.emplace_back(entry.english);
    return language;
  }();
  return english;
}

Language Language::from_catalog(std::string tag, std::span<const unsigned char> compiled) {
  Language language = english();
  language.tag_ = std::move(tag);
  auto catalog = read_compiled_catalog(compiled);
  if (!catalog) return language;
  for (const TextEntry& entry : window_text_table()) {
    auto found = catalog->find(entry.english);
    if (found == catalog->end() || found->second.empty()) continue;
    language.texts_[static_cast<std::size_t>(entry.text)] = found->second;
    ++language.translated_;
  }
  return language;
}

std::string Language::say(const WindowText& text) const {
  if (!text.text()) return text.english();
  return fill_placeholders(this->text(*text.text()), text.values());
}

std::span<const Language> carried_languages() {
  static const std::vector<Language> languages = [] {
    std::vector<Language> all{Language::english()};
    for (const EmbeddedCatalog& catalog : embedded_catalogs())
      all.push_back(Language::from_catalog(std::string(catalog.tag), catalog.compiled));
    return all;
  }();
  return languages;
}

const Language& language_for(std::span<const std::string> preferred) {
  std::span<const Language> languages = carried_languages();
  std::vector<std::string_view> tags;
  for (const Language& language : languages) tags.push_back(language.tag());
  auto chosen = choose_language(preferred, tags);
  return chosen ? languages[*chosen] : Language::english();
}

}  // namespace varnel
