#include "platform/system_fonts.h"

namespace varnel::platform {

std::optional<HanReading> reading_of_text(const std::vector<char32_t>& code_points) {
  auto within = [](char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; };
  for (char32_t c : code_points) {
    if (within(c, 0x3040, 0x30FF) || within(c, 0x31F0, 0x31FF) || within(c, 0xFF66, 0xFF9F))
      return HanReading::japanese;
    if (within(c, 0x1100, 0x11FF) || within(c, 0x3130, 0x318F) || within(c, 0xA960, 0xA97F) ||
        within(c, 0xAC00, 0xD7FF) || within(c, 0xFFA0, 0xFFDC))
      return HanReading::korean;
  }
  return std::nullopt;
}

}  // namespace varnel::platform
