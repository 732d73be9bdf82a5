#pragma once
// The window for players without a mouse. ImGui 1.86 tabs only between text
// fields and gives Enter to them alone; this window has none, so Tab and
// Shift+Tab go through its buttons, links and the version picker in reading
// order, and Enter presses the focused item as Space does. The arrow keys,
// Space and Escape work as ImGui's keyboard navigation has them. ImGui draws
// its focus frame only after the keyboard was used, so nothing changes for
// mouse users.

#include <imgui.h>

namespace varnel::ui {

// Turns on ImGui's keyboard navigation for the current context.
void enable_keyboard(ImGuiIO& io);

// Call before ImGui::NewFrame: Enter (either one) held counts as the input
// that Space gives, which presses buttons.
void press_with_enter(ImGuiIO& io);

// Call right after drawing an item that Tab stops at; a disabled item is
// passed by.
void tab_stop();

// Call once a frame, after every panel: on Tab or Shift+Tab, focuses the
// next or the previous stop of this frame, wrapping around, and shows the
// focus frame. Nothing happens while a popup (the open picker) has the
// keyboard.
void follow_tab_key();

}  // namespace varnel::ui
