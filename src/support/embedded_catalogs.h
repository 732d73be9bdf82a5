#pragma once
// The translation catalogs that the build compiled into the program, one
// per language of po/LINGUAS.

#include <span>
#include <string_view>

namespace varnel {

struct EmbeddedCatalog {
  // The language's tag: the catalog's name with "-" for "_" ("pt-BR").
  std::string_view tag;
  std::span<const unsigned char> compiled;
};

std::span<const EmbeddedCatalog> embedded_catalogs();

}  // namespace varnel
