#pragma once
// Everything that differs between Windows and other systems.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel::platform {

// The environment variable APPDATA as the system stores it, unconverted;
// nothing when it is not set.
std::optional<std::filesystem::path> appdata_dir();

// The executable names of all processes running now, as the process list
// reports them (invalid Unicode replaced by U+FFFD).
std::vector<std::string> running_process_names();

// Opens `url` in the user's default browser; failures are silent.
void open_url(const std::string& url);

// The native folder picker, blocking until the user answers, owned by the
// main window (see set_main_window) so that the window waits behind it.
// Nothing when the user cancels or no picker can be shown.
std::optional<std::filesystem::path> pick_folder(const std::string& title);

// The program's window as the system knows it (see native_window.h), or
// null once it is gone; the dialogs above belong to it.
void set_main_window(void* native_window);

// Shows `text` where a player sees it when the program cannot open its
// window: a message box titled `title` on Windows, whose programs have no
// console; nothing elsewhere, where standard error is seen.
void show_error_message(const std::string& title, const std::string& text);

// A relative path from outside (a modpack) as a path below some folder: both
// "/" and "\" separate components, as they do on Windows.
std::filesystem::path relative_path_from_text(std::string_view text);

// `path` in the form in which the file system tells names apart, so that
// two paths naming one file give equal keys: on Windows, whose file systems
// ignore case by the system's own case mapping (which goes beyond ASCII),
// the path in upper case as the system maps it; elsewhere the path itself.
std::filesystem::path file_name_key(const std::filesystem::path& path);

// A path as UTF-8 text, every invalid unit replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace varnel::platform
