#include "ui/display.h"

#include <imgui.h>

namespace varnel {

void set_up_display(Display& display, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  display.scale = scale;
  display.fonts = add_fonts(*io.Fonts, scale);
  io.FontDefault = display.fonts.body;
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  io.UserData = &display;
}

const Display& current_display() {
  static const Display fallback;
  const auto* display = static_cast<const Display*>(ImGui::GetIO().UserData);
  return display != nullptr ? *display : fallback;
}

float points(float logical) { return logical * current_display().scale; }

}  // namespace varnel
