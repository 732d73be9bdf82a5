// The installer catalog: any bytes give a catalog or an error, and an
// accepted catalog holds only what its rules allow.

#include "catalog/catalog.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  auto catalog = parse_catalog(fuzz::as_text(data, size));
  if (!catalog) {
    FUZZ_CHECK(!catalog.error().outermost().empty());
    return 0;
  }
  FUZZ_CHECK(!catalog->versions.empty());
  for (const VersionEntry& entry : catalog->versions) {
    FUZZ_CHECK(is_valid_token(entry.mc_version) && is_valid_token(entry.loader_version) &&
               is_valid_token(entry.loader));
  }
  return 0;
}
