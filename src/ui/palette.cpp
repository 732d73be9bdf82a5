#include "ui/palette.h"

namespace varnel::palette {

ImVec4 hyperlink() {
  ImVec4 colour = ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered];
  colour.w = 1.0F;
  return colour;
}

}  // namespace varnel::palette
