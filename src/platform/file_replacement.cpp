#include "platform/file_replacement.h"

#include <cstdio>
#include <random>

#include "platform/file_test_hooks.h"
#include "platform/files_internal.h"

namespace varnel {

namespace files_internal {

std::string unique_temporary_name() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
  return std::string(".varnel-") + digits + ".tmp";
}

}  // namespace files_internal

FileReplacement::FileReplacement(const std::filesystem::path& target)
    : FileReplacement(target, Place::unique_beside, nullptr) {}

FileReplacement::FileReplacement(const std::filesystem::path& target, StagingFolder& staging)
    : FileReplacement(target, Place::staged, &staging) {}

FileReplacement FileReplacement::with_fixed_temporary(const std::filesystem::path& target,
                                                      std::string_view suffix) {
  FileReplacement replacement(target, Place::fixed_name, nullptr);
  replacement.temporary_ = replacement.target_;
  replacement.temporary_ += std::string(suffix);
  return replacement;
}

Status FileReplacement::write_whole(std::string_view bytes) {
  if (auto opened = open(); !opened) return opened;
  if (auto written = write(bytes); !written) return written;
  return close();
}

Status FileReplacement::commit() {
  commit_tried_ = true;
  if (place_ == Place::staged) {
    if (auto moved = staging_->place_file(temporary_, target_, flushed_); !moved) return moved;
  } else {
    auto renamed = files_internal::rename_replacing(temporary_, target_, true);
    if (!renamed) return fail(renamed.error());
    // The temporary file lies in the target's own folder, so no other
    // volume is in the way; should the system say otherwise, nothing was
    // renamed.
    if (*renamed == files_internal::Renamed::other_volume) {
      return fail("the temporary file is on another volume than its target");
    }
  }
  committed_ = true;
  reach_fault_point("replacement renamed");
  return {};
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  FileReplacement replacement(file);
  if (auto written = replacement.write_whole(bytes); !written) return written;
  return replacement.commit();
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             StagingFolder& staging) {
  FileReplacement replacement(file, staging);
  if (auto written = replacement.write_whole(bytes); !written) return written;
  return replacement.commit();
}

Result<FileReplacement*> ReplacementSet::add(const std::filesystem::path& target) {
  FileReplacement& member = members_.emplace_back(target, staging_);
  if (auto opened = member.open(); !opened) return fail(opened.error());
  return &member;
}

Status ReplacementSet::commit() {
  if (members_.empty() && !staging_.holds_unflushed()) return {};
  // Why one flush before the renames is enough, after a power loss at any
  // moment as after a kill: until the flush has returned, no target of the
  // set has changed, so a loss leaves every such target as it was and at
  // most unfinished files in the staging folder, which the next run
  // empties. The flush makes the data of every member durable before any
  // rename is issued, so a rename that survives a loss always points at
  // complete data; a rename lost with the power leaves the old file, or no
  // file, which a later run writes again (a file that exists is kept, so
  // this order must never let an empty or cut file appear under a target's
  // name).
  //
  // The same flush covers the mods, which were staged, written out and
  // renamed into place one by one before it: it runs whenever anything was
  // staged, even with no member in the set (an update whose every
  // configuration file exists already). A loss before it may leave a mod of
  // this run empty under its name, but the record still names the previous
  // installation then, and the next run downloads every mod again; the
  // record is written only after this flush, with a flush of its own, so a
  // record that names this run's version never outlives the data of its
  // mods.
  if (auto flushed = staging_.flush(); !flushed) return flushed;
  reach_fault_point("replacement set flushed");
  for (FileReplacement& member : members_) {
    if (auto committed = member.commit(); !committed) return committed;
  }
  return {};
}

}  // namespace varnel
