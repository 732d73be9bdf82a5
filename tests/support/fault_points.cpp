#include "support/fault_points.h"

namespace varnel::testing {

FaultPointWatch::FaultPointWatch(std::function<void(std::string_view point)> look) {
  set_fault_point_hook([this, look = std::move(look)](std::string_view point) {
    reached_.emplace_back(point);
    look(point);
  });
}

FaultPointWatch::~FaultPointWatch() { set_fault_point_hook(nullptr); }

}  // namespace varnel::testing
