#include "platform/files.h"

#include <cstdio>
#include <random>

#include "platform/files_internal.h"

namespace varnel {
namespace {

FaultPointHook& fault_point_hook() {
  static FaultPointHook hook;
  return hook;
}

FlushHook& flush_hook() {
  static FlushHook hook;
  return hook;
}

}  // namespace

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

Status StagingFolder::place(const std::filesystem::path& staged, const std::filesystem::path& target) {
  return place_file(staged, target, false);
}

// A file with its own flush is renamed with write-through, so that the
// rename is on the disk when it returns, as its data is; a set's member or
// a download goes without, as the staging folder's one flush covers it.
Status StagingFolder::place_file(const std::filesystem::path& staged, const std::filesystem::path& target,
                                 bool write_through) {
  auto renamed = rename_out(staged, target, write_through);
  if (!renamed) return fail(renamed.error());
  if (*renamed) return {};
  // A folder of the game folder that leads to another volume: the file is
  // copied there first, and only a complete, flushed copy is renamed.
  auto reader = open_file(staged);
  if (!reader) return fail(reader.error());
  FileReplacement beside(target);
  if (auto opened = beside.open(); !opened) return opened;
  std::vector<unsigned char> piece(64 * 1024);
  while (true) {
    auto count = reader->read(piece);
    if (!count) return fail(count.error());
    if (*count == 0) break;
    if (auto written = beside.write({reinterpret_cast<const char*>(piece.data()), *count}); !written)
      return written;
  }
  if (auto closed = beside.close(); !closed) return closed;
  if (auto committed = beside.commit(); !committed) return committed;
  discard(staged);
  return {};
}

Status StagingFolder::flush() {
  if (!staged_since_flush_) return {};
  if (auto flushed = files_internal::flush_staged_files(handle_); !flushed) return flushed;
  staged_since_flush_ = false;
  report_flush(folder_);
  return {};
}

void StagingFolder::remove() const {
  // A path that names another folder now (a link put there, or the folder
  // moved away) is not this run's to touch.
  if (!names_this_folder()) return;
  empty();
  remove_self();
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

std::filesystem::path StagingFolder::next_name() {
  staged_since_flush_ = true;
  return folder_ / (std::to_string(next_++) + ".tmp");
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

void set_fault_point_hook(FaultPointHook hook) { fault_point_hook() = std::move(hook); }

void reach_fault_point(std::string_view point) {
  if (fault_point_hook()) fault_point_hook()(point);
}

void set_flush_hook(FlushHook hook) { flush_hook() = std::move(hook); }

void report_flush(const std::filesystem::path& flushed) {
  if (flush_hook()) flush_hook()(flushed);
}

// The standard library's folder creation serves every system alike.
Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::from_error_code(error));
  return {};
}

}  // namespace varnel
