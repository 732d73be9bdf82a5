#pragma once
// The few colours the window picks itself; everything else is ImGui's dark
// style.

#include <imgui.h>

namespace varnel::palette {

inline ImVec4 rgb(int red, int green, int blue) {
  return ImVec4(static_cast<float>(red) / 255.0F, static_cast<float>(green) / 255.0F,
                static_cast<float>(blue) / 255.0F, 1.0F);
}

inline const ImVec4 footer_grey = rgb(135, 135, 135);
inline const ImVec4 warning_orange = rgb(224, 128, 0);
inline const ImVec4 failure_red = rgb(255, 0, 0);
inline const ImVec4 success_green = rgb(46, 160, 67);

// ImGui has no colour of its own for links; the style's highlight blue reads
// as one.
ImVec4 hyperlink();

}  // namespace varnel::palette
