#pragma once
// Where the file layer lets a test stop the process or model a power loss.
// Never set in the program.

#include <filesystem>
#include <functional>
#include <string_view>

namespace varnel {

// Called at fixed moments inside the writes of the file layer and
// FileReplacement's steps, with the moment's name, so that a test can stop
// the process exactly there (as a crash or a killed process would).
using FaultPointHook = std::function<void(std::string_view point)>;
void set_fault_point_hook(FaultPointHook hook);
// Runs the hook, if one is set.
void reach_fault_point(std::string_view point);

// Told of every flush the file layer makes, after it succeeded: the file
// that reached the disk, or for the one flush of a ReplacementSet the
// staging folder, meaning everything written so far on its volume. Lets a
// test model what a power loss would keep.
using FlushHook = std::function<void(const std::filesystem::path& flushed)>;
void set_flush_hook(FlushHook hook);
void report_flush(const std::filesystem::path& flushed);

}  // namespace varnel
