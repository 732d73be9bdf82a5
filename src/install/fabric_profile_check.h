#pragma once
// Whether a fetched Fabric version profile is the one asked for, before it
// becomes the version the launcher starts.

#include <string_view>

#include "support/error.h"

namespace varnel {

// The profile must be a JSON object whose "id" is `version_id` and whose
// "inheritsFrom" is `mc_version`. A captive portal's page, a cut or
// corrupted profile, bytes in an encoding never asked for, or the profile
// of another pair fail, each with its cause.
Status check_fabric_profile(std::string_view profile, std::string_view version_id,
                            std::string_view mc_version);

}  // namespace varnel
