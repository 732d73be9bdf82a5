#pragma once
// The widgets' side of the accessibility tree: while a frame is drawn, each
// widget records what it drew, and carries out the requests of assistive
// software as the matching click would. Outside a recorded frame (views
// drawn on their own, a recorder switched off) recording costs a pointer
// test.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/accessibility_tree.h"

namespace varnel::ui {

class AccessibilityRecorder {
 public:
  AccessibilityRecorder() = default;
  AccessibilityRecorder(const AccessibilityRecorder&) = delete;
  AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;
  ~AccessibilityRecorder();

  // Between ImGui::NewFrame and the first widget: the widgets of the current
  // context record into this recorder until end_frame, and carry out
  // `requests`.
  void begin_frame(std::vector<accessibility::Request> requests);
  // After the last widget and before ImGui::Render: moves the keyboard focus
  // where a request asked, and returns the frame's elements in reading
  // order. Requests that no element of the frame took (one absent or
  // unavailable) are dropped.
  accessibility::Tree end_frame();

  // Whether the last frame carried out a request, whose outcome the next
  // frame shows.
  bool carried_out_requests() const { return carried_out_; }

  // The widgets reach these through the free functions below.
  void record(accessibility::Element element, const ImGuiLastItemData& item, ImGuiWindow* window);
  ImGuiContext* context() const { return context_; }
  bool take(accessibility::Request::Kind kind, std::string_view id);

 private:
  struct Recorded {
    accessibility::Element element;
    ImGuiID item = 0;
    ImGuiWindow* window = nullptr;
    ImRect nav_rect;
    // Where the element's panel lies (the open list's is the picker's): the
    // panels are drawn footer first, and read top to bottom.
    ImVec2 panel;
  };

  ImGuiContext* context_ = nullptr;
  std::vector<Recorded> recorded_;
  std::vector<accessibility::Request> requests_;
  std::optional<std::size_t> focus_target_;
  bool carried_out_ = false;
};

// An element of `role` named `name`, its other fields for the widget to set.
accessibility::Element element(std::string_view id, accessibility::Role role, std::string name);

// Whether a frame of the current context is being recorded: the widgets
// build no element otherwise.
bool is_recording();

// Records the item ImGui drew last as `element`, with its rectangle: a
// disabled item as unavailable, a focusable one focused while it holds the
// keyboard's focus frame. When a request asked to focus it, the focus goes
// there at the end of the frame, as Tab would put it.
void record_item(accessibility::Element element);
// The same for an item drawn before the window now being drawn began (the
// version picker's field, once its list is open).
void record_item_before_window(accessibility::Element element);
// Whether assistive software asked for `kind` on `id` this frame; the
// request is used up. Always false outside a recorded frame.
bool requested(accessibility::Request::Kind kind, std::string_view id);

}  // namespace varnel::ui
