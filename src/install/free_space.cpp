#include "install/free_space.h"

#include <algorithm>
#include <system_error>

#include "platform/disk_space.h"
#include "platform/platform.h"

namespace varnel {
namespace {

constexpr std::uint64_t block = 4096;
// Far more than any volume holds; sizes from a manifest are clamped to it so
// that adding them up cannot overflow.
constexpr std::int64_t beyond_any_volume = std::int64_t{1} << 61;

std::int64_t in_blocks(std::uint64_t bytes) {
  if (bytes >= static_cast<std::uint64_t>(beyond_any_volume)) return beyond_any_volume;
  return static_cast<std::int64_t>((bytes + block - 1) / block * block);
}

std::int64_t clamped(std::int64_t value) { return std::clamp(value, -beyond_any_volume, beyond_any_volume); }

std::string volume_name(const std::filesystem::path& folder) {
  auto volume = platform::volume_space(folder);
  return volume ? volume->name : platform::path_text(folder);
}

}  // namespace

std::string space_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1024 * 1024;
  constexpr std::uint64_t gib = 1024 * mib;
  if (bytes <= gib) return std::to_string(std::max<std::uint64_t>(1, (bytes + mib - 1) / mib)) + " MB";
  // Tenths of a GB, rounded up; whole GBs apart, as bytes * 10 could wrap.
  std::uint64_t tenths = bytes / gib * 10 + ((bytes % gib) * 10 + gib - 1) / gib;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text.append(".").append(std::to_string(tenths % 10));
  return text.append(" GB");
}

std::uint64_t space_needed(const std::vector<PlannedWrite>& writes) {
  // Signed: a smaller file in place of a larger one gives room back.
  std::int64_t grown = 0;
  std::int64_t peak = 0;
  for (const PlannedWrite& write : writes) {
    std::int64_t bytes = in_blocks(write.bytes);
    peak = std::max(peak, clamped(grown + bytes));
    grown = clamped(grown + bytes - in_blocks(write.replaced));
  }
  return static_cast<std::uint64_t>(peak);
}

std::uint64_t existing_file_size(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return 0;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

Status check_free_space(const std::filesystem::path& folder, std::uint64_t needed) {
  auto volume = platform::volume_space(folder);
  if (!volume || volume->available >= needed) return {};
  return fail(WindowText(Text::not_enough_space, {volume->name, space_text(needed - volume->available)}));
}

Error name_full_disk(Error error, const std::filesystem::path& folder) {
  return std::move(error).wrap(WindowText(Text::disk_full, {volume_name(folder)}));
}

}  // namespace varnel
