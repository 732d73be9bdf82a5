#include "ui/keyboard_focus.h"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace varnel::ui {
namespace {

struct TabStop {
  ImGuiID id = 0;
  ImGuiWindow* window = nullptr;
  ImRect rect;
};

// The stops drawn in the current frame of the current context: a frame that
// ends without follow_tab_key() (a view drawn on its own) leaves nothing
// behind for the next.
std::vector<TabStop>& stops_of_this_frame() {
  static ImGuiContext* context = nullptr;
  static int frame = -1;
  static std::vector<TabStop> stops;
  if (context != ImGui::GetCurrentContext() || frame != ImGui::GetFrameCount()) {
    context = ImGui::GetCurrentContext();
    frame = ImGui::GetFrameCount();
    stops.clear();
  }
  return stops;
}

// The panels are drawn footer first; the player reads top to bottom.
bool reads_before(const TabStop& a, const TabStop& b) {
  if (a.rect.Min.y != b.rect.Min.y) return a.rect.Min.y < b.rect.Min.y;
  return a.rect.Min.x < b.rect.Min.x;
}

}  // namespace

void enable_keyboard(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

void press_with_enter(ImGuiIO& io) {
  if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) == 0) return;
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
    int index = io.KeyMap[key];
    if (index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index])
      io.NavInputs[ImGuiNavInput_Activate] = 1.0F;
  }
}

void tab_stop() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.LastItemData.ID == 0 || (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0) return;
  stops_of_this_frame().push_back(TabStop{g.LastItemData.ID, g.CurrentWindow, g.LastItemData.NavRect});
}

void follow_tab_key() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::vector<TabStop>& stops = stops_of_this_frame();
  if (stops.empty() || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) || g.IO.KeyCtrl || g.IO.KeyAlt)
    return;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
  std::stable_sort(stops.begin(), stops.end(), reads_before);
  auto count = static_cast<std::ptrdiff_t>(stops.size());
  // ImGui keeps a focused item in every window, also one never shown framed
  // (the first item, the one last clicked): the first Tab frames the first
  // stop.
  auto shown_focus = [&](const TabStop& stop) { return !g.NavDisableHighlight && stop.id == g.NavId; };
  auto focused = std::find_if(stops.begin(), stops.end(), shown_focus);
  std::ptrdiff_t next = 0;
  if (focused == stops.end()) {
    next = g.IO.KeyShift ? count - 1 : 0;
  } else {
    next = ((focused - stops.begin()) + (g.IO.KeyShift ? count - 1 : 1)) % count;
  }
  const TabStop& stop = stops[static_cast<std::size_t>(next)];
  ImGui::SetFocusID(stop.id, stop.window);
  stop.window->NavRectRel[g.NavLayer] = ImGui::WindowRectAbsToRel(stop.window, stop.rect);
  // What ImGui does after a move by keyboard: the focus frame shows, and the
  // item under a still pointer no longer counts as hovered.
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

}  // namespace varnel::ui
