// The staging folder, or the whole state folder, swapped for a symbolic
// link to a folder outside the game folder at every fault point of a run
// and before it starts; the staging folder moved into another program's
// folder meanwhile; links, symbolic or hard, put at the installer's own
// files (the record, the note, the version profile, the lock and the log):
// the installer deletes, changes and reads nothing outside. What it would
// touch is watched with inotify, which sees every open, read, write,
// creation and removal in the folder.

#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <vector>

#include "durability/installation_runs.h"
#include "install/installed.h"
#include "install/pipeline.h"
#include "support/temp_dir.h"

namespace varnel::durability {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

int fault_points_of(const RunOutcome& run) {
  std::smatch match;
  if (!std::regex_search(run.output, match, std::regex("fault points: ([0-9]+)"))) return 0;
  return std::stoi(match[1]);
}

// Names the installer uses itself, so that following the link anywhere
// would find something to read, replace or delete.
void fill_outside(const fs::path& outside) {
  fs::remove_all(outside);
  for (const char* name : {"notes.txt", "sub/inside.txt", "0.tmp", "1.tmp", "2.tmp", "pack.mrpack",
                           "install.log", "install.lock", "installing.json",
                           "fabric-loader-0.16.10-1.21.1.json", "staging/0.tmp", "staging/1.tmp"}) {
    write_text(outside / name, std::string("the owner's ") + name);
  }
  write_text(outside / "installed.json",
             R"({"modpack_version": "0.0.1", "mc_version": "1.21.1", "mods": ["mods/keep.jar"]})");
}

// Every file and folder with its content, inode and modification time.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    struct stat status {};
    ::lstat(item.path().c_str(), &status);
    std::string identity = std::to_string(status.st_ino) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                           std::to_string(status.st_mtim.tv_nsec);
    found[item.path().lexically_relative(folder).string()] =
        identity + (item.is_regular_file() ? " " + read_text(item.path()) : "");
  }
  return found;
}

// Watches a folder and its subfolders for anything at all done to them.
class Watch {
 public:
  // Listed before any watch is added: the listing itself is not counted.
  explicit Watch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::vector<fs::path> folders{folder};
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      if (item.is_directory()) folders.push_back(item.path());
    }
    for (const auto& each : folders) ::inotify_add_watch(fd_, each.c_str(), IN_ALL_EVENTS);
  }
  ~Watch() { ::close(fd_); }
  // What was done, one line per event: its mask and the name it concerns.
  std::string events() const {
    alignas(inotify_event) char buffer[64 * 1024];
    std::string seen;
    for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        char line[64];
        std::snprintf(line, sizeof line, "0x%08x ", event->mask);
        seen += line + std::string(event->len ? event->name : "(the folder)") + "\n";
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
};

class RedirectTest : public ::testing::Test {
 protected:
  RedirectTest() : server({"--mods", "3", "--mod-size", "40000"}, work / "server.log") {}

  // Runs an update of a first installation with `which` swapped at each
  // of its fault points (and before it starts, at point 0). With
  // `move_and_link` the staging folder moves into another program's folder
  // instead of beside itself, and links are put at the installer's own
  // files, symbolic at even points and hard at odd ones.
  void swap_at_every_point(const std::string& which, bool move_and_link = false) {
    const fs::path start = work / "start";
    prepare_appdata(start);
    RunOutcome first = run_installation(server, start);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    server.set_pack_version(2);
    const fs::path appdata = work / "appdata";
    fs::remove_all(appdata);
    fs::copy(start, appdata, fs::copy_options::recursive);
    const int points = fault_points_of(run_installation(server, appdata));
    ASSERT_GT(points, 5);

    const fs::path outside = work / "outside";
    const fs::path elsewhere = work / "another-program";
    for (int point = 0; point <= points; ++point) {
      const std::string when = which + " swapped at fault point " + std::to_string(point);
      fs::remove_all(appdata);
      fs::copy(start, appdata, fs::copy_options::recursive);
      fill_outside(outside);
      const auto before = snapshot(outside);
      std::vector<std::string> arguments = {"--swap-at", std::to_string(point), "--swap",
                                            which,       "--outside",           outside.string()};
      fs::remove_all(elsewhere);
      if (move_and_link) {
        write_text(elsewhere / "installed.json", "another program's record");
        write_text(elsewhere / "pack.mrpack", "another program's pack");
        for (std::string argument :
             {std::string("--move-to"), (elsewhere / "staging").string(), std::string("--links"),
              std::string(point % 2 == 0 ? "symbolic" : "hard")}) {
          arguments.push_back(std::move(argument));
        }
      }
      const auto elsewhere_before =
          move_and_link ? snapshot(elsewhere) : std::map<std::string, std::string>{};
      std::string touched;
      RunOutcome run;
      {
        Watch watch(outside);
        run = run_installation(server, appdata, arguments);
        touched = watch.events();
      }
      EXPECT_EQ(touched, "") << when << ": the folder outside was opened, read or changed\n" << run.output;
      EXPECT_EQ(snapshot(outside), before) << when;
      if (move_and_link) {
        // The moved staging folder is the run's; what lies beside it is not.
        auto elsewhere_after = snapshot(elsewhere);
        std::erase_if(elsewhere_after, [](const auto& entry) { return entry.first.starts_with("staging"); });
        EXPECT_EQ(elsewhere_after, elsewhere_before) << when;
      }
      // A link at the state folder before the run fails it at once; once
      // the run holds the folder, nothing put at its name matters.
      if (which == "state" && point == 0) {
        EXPECT_EQ(run.exit_code, 1) << when;
        EXPECT_NE(run.output.find("\nfailed: " + std::string(english_of(Text::state_folder_link)) + "\n"),
                  std::string::npos)
            << when << ": " << run.output;
        continue;
      }
      EXPECT_EQ(run.exit_code, 0) << when << ": " << run.output;
      // The record is in the state folder the run held (unless a link put
      // there after the run placed it stands at its name).
      const fs::path state = appdata / (which == "state" && point > 0 ? "VarnelClient/.varnelclient.away"
                                                                      : "VarnelClient/.varnelclient");
      if (fs::is_regular_file(fs::symlink_status(state / "installed.json")) &&
          fs::hard_link_count(state / "installed.json") == 1) {
        auto record = read_installed(state);
        EXPECT_TRUE(record && record->modpack_version == "2.5.0") << when << ": the record went elsewhere";
      }
    }
  }

  testing::TempDir work;
  ContentServer server;
};

// The staging folder moves into another program's folder, of the same file
// system, and a link to the outside folder takes its name: the run goes on
// in the folder it holds, and places the record and the pack in the state
// folder, never beside the staging folder's new place. Links at the
// installer's own files at the same moment, symbolic at even points and
// hard at odd ones, are replaced, never written through.
TEST_F(RedirectTest, TheStagingFolderMovedAwayAndLinksAtOwnFilesRedirectNothing) {
  swap_at_every_point("staging", true);
}

TEST_F(RedirectTest, TheStateFolderSwappedForALinkRedirectsNothing) { swap_at_every_point("state"); }

}  // namespace
}  // namespace varnel::durability
#endif  // _WIN32
