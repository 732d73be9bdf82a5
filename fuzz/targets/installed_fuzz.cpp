// installed.json: an accepted record comes back unchanged through the file
// form, and stale mods are only ever taken from it.

#include "fuzz_check.h"
#include "install/installed.h"
#include "install/mod_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  auto record = parse_installed(fuzz::as_text(data, size));
  if (!record) return 0;
  std::string written = installed_to_json(*record);
  auto again = parse_installed(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *record);
  FUZZ_CHECK(installed_to_json(*again) == written);
  FUZZ_CHECK(!written.empty() && written.back() == '}');

  auto stale = stale_mods(std::optional<Installed>(*record), {});
  FUZZ_CHECK(stale == record->mods);
  return 0;
}
