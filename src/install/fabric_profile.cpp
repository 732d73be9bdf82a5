#include "install/fabric_profile.h"

#include "platform/files.h"
#include "platform/platform.h"

namespace varnel {

std::string fabric_version_id(std::string_view loader_version, std::string_view mc_version) {
  return "fabric-loader-" + std::string(loader_version) + "-" + std::string(mc_version);
}

Result<std::filesystem::path> install_fabric_profile(const std::filesystem::path& versions_dir,
                                                     const std::string& version_id, std::string_view profile,
                                                     StagingFolder* staging) {
  // The id is made of catalog tokens only, so it is a plain file name.
  std::filesystem::path folder = versions_dir / version_id;
  if (auto created = create_folders(folder); !created) {
    return fail(std::move(created.error()).wrap("creating " + platform::path_text(folder)));
  }
  std::filesystem::path file = folder / (version_id + ".json");
  // The launcher profile of an earlier installation may already start this
  // version, so a crash must not leave it cut short.
  auto written =
      staging ? write_file_atomically(file, profile, *staging) : write_file_atomically(file, profile);
  if (!written) {
    return fail(std::move(written.error()).wrap("writing " + platform::path_text(file)));
  }
  return file;
}

}  // namespace varnel
