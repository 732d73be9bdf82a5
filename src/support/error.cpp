#include "support/error.h"

#include <cstring>

namespace varnel {

Error Error::message(std::string text) { return Error({std::move(text)}); }

Error Error::from_errno(int code) { return Error({std::generic_category().message(code)}); }

Error Error::from_error_code(const std::error_code& code) { return Error({code.message()}); }

Error Error::wrap(std::string context) && {
  chain_.insert(chain_.begin(), std::move(context));
  return std::move(*this);
}

Error Error::wrap(std::string context) const& { return Error(*this).wrap(std::move(context)); }

std::string Error::whole_chain() const {
  std::string text;
  for (const auto& message : chain_) {
    if (!text.empty()) text += ": ";
    text += message;
  }
  return text;
}

}  // namespace varnel
