#include "platform/staging_folder.h"

#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/file_test_hooks.h"
#include "platform/files_internal.h"
#include "platform/state_folder.h"

namespace varnel {

Result<StagingFolder> StagingFolder::prepare(const std::filesystem::path& folder) {
  auto state = StateFolder::open(folder.parent_path());
  if (!state) return fail(std::move(state.error().error));
  return state->prepare_staging(folder.filename().string());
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

std::filesystem::path StagingFolder::next_name() {
  staged_since_flush_ = true;
  return folder_ / (std::to_string(next_++) + ".tmp");
}

}  // namespace varnel
