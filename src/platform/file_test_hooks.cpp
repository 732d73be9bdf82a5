#include "platform/file_test_hooks.h"

#include <utility>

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

void set_fault_point_hook(FaultPointHook hook) { fault_point_hook() = std::move(hook); }

void reach_fault_point(std::string_view point) {
  if (fault_point_hook()) fault_point_hook()(point);
}

void set_flush_hook(FlushHook hook) { flush_hook() = std::move(hook); }

void report_flush(const std::filesystem::path& flushed) {
  if (flush_hook()) flush_hook()(flushed);
}

}  // namespace varnel
