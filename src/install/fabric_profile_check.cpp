#include "install/fabric_profile_check.h"

#include <string>

#include "support/json.h"

namespace varnel {
namespace {

constexpr const char* not_a_profile = "the answer is not a Fabric version profile";

// The member's text, or what stands there instead. A long text is cut
// (at a character's start), so that whatever a server sends keeps the log
// line short.
std::string member_text(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return "missing";
  if (!found->is_string()) return std::string("a JSON ") + found->type_name();
  constexpr std::size_t shown = 80;
  std::string_view text = found->get_ref<const std::string&>();
  std::string quoted = "\"";
  if (text.size() <= shown) {
    quoted.append(text);
  } else {
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    quoted.append(text.substr(0, cut)).append("…");
  }
  return quoted.append("\"");
}

Status expect_member(const nlohmann::json& object, const char* key, std::string_view expected) {
  auto found = object.find(key);
  if (found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected)
    return {};
  return fail(Error::message("its \"" + std::string(key) + "\" is " + member_text(object, key) + ", not \"" +
                             std::string(expected) + "\"")
                  .wrap(not_a_profile));
}

}  // namespace

Status check_fabric_profile(std::string_view profile, std::string_view version_id,
                            std::string_view mc_version) {
  auto document = parse_json_document(profile);
  if (!document) return fail(std::move(document.error()).wrap(not_a_profile));
  if (!document->is_object()) {
    return fail(Error::message(std::string("it is a JSON ") + document->type_name() + ", not an object")
                    .wrap(not_a_profile));
  }
  if (auto id = expect_member(*document, "id", version_id); !id) return id;
  return expect_member(*document, "inheritsFrom", mc_version);
}

}  // namespace varnel
