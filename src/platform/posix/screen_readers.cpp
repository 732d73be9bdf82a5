#ifndef _WIN32
#include "platform/screen_readers.h"

namespace varnel::platform {
namespace {

// The development build keeps the tree but tells no system about it.
class NoScreenReaders final : public ScreenReaderAccess {
 public:
  void announce(const std::vector<accessibility::Change>&, const accessibility::Tree&) override {}
};

}  // namespace

std::unique_ptr<ScreenReaderAccess> attach_screen_readers(void*, std::shared_ptr<accessibility::SharedTree>) {
  return std::make_unique<NoScreenReaders>();
}

}  // namespace varnel::platform
#endif  // _WIN32
