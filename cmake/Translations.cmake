# The translation catalogs of po/, one per language that po/LINGUAS names,
# checked and compiled by msgfmt and built into the program, so that it
# stays one file. Defines VARNEL_TRANSLATION_SOURCES, the generated sources
# that hold them, and VARNEL_LANGUAGES, the catalogs' names.
find_program(VARNEL_MSGFMT msgfmt REQUIRED)

set(VARNEL_PO_DIR ${PROJECT_SOURCE_DIR}/po)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNEL_PO_DIR}/LINGUAS)
file(STRINGS ${VARNEL_PO_DIR}/LINGUAS linguas_lines)
set(VARNEL_LANGUAGES "")
foreach(line IN LISTS linguas_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" names "${line}")
  list(APPEND VARNEL_LANGUAGES ${names})
endforeach()

set(generated ${PROJECT_BINARY_DIR}/generated/translations)
set(VARNEL_TRANSLATION_SOURCES ${generated}/embedded_catalogs.cpp)
set(declarations "")
set(entries "")
list(LENGTH VARNEL_LANGUAGES count)
foreach(language IN LISTS VARNEL_LANGUAGES)
  set(po ${VARNEL_PO_DIR}/${language}.po)
  set(mo ${generated}/${language}.mo)
  # --check: a faulty header, or a translation whose placeholders differ
  # from the English text's, fails the build.
  add_custom_command(OUTPUT ${mo}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
                     COMMAND ${VARNEL_MSGFMT} --check -o ${mo} ${po}
                     DEPENDS ${po}
                     COMMENT "Compiling the catalog ${language}.po")
  string(MAKE_C_IDENTIFIER "catalog_${language}_mo" symbol)
  varnel_embed_file(${mo} ${symbol} ${generated}/${language}_mo.cpp)
  list(APPEND VARNEL_TRANSLATION_SOURCES ${generated}/${language}_mo.cpp)
  string(REPLACE "_" "-" tag "${language}")
  string(APPEND declarations "extern const unsigned char ${symbol}[];\nextern const std::size_t ${symbol}_size;\n")
  string(APPEND entries "      EmbeddedCatalog{\"${tag}\", {${symbol}, ${symbol}_size}},\n")
endforeach()
file(CONFIGURE OUTPUT ${generated}/embedded_catalogs.cpp CONTENT [=[
#include "support/embedded_catalogs.h"

#include <array>
#include <cstddef>

@declarations@
namespace varnel {

std::span<const EmbeddedCatalog> embedded_catalogs() {
  static const std::array<EmbeddedCatalog, @count@> catalogs = {
@entries@  };
  return catalogs;
}

}  // namespace varnel
]=] @ONLY)
