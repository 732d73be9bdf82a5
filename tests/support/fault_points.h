#pragma once
// Looks at the disk at every fault point of the file layer, that is at every
// moment where a crash or a killed process would leave things as they are.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace varnel::testing {

class FaultPointWatch {
 public:
  // Runs `look` at every fault point reached while this object lives.
  explicit FaultPointWatch(std::function<void(std::string_view point)> look);
  FaultPointWatch(const FaultPointWatch&) = delete;
  FaultPointWatch& operator=(const FaultPointWatch&) = delete;
  ~FaultPointWatch();

  // The names of the points reached so far, in order.
  const std::vector<std::string>& reached() const { return reached_; }

 private:
  std::vector<std::string> reached_;
};

}  // namespace varnel::testing
