/*
 * Collects the elements that widgets draw during one ImGui frame and hands them back as a tree.
 * begin_frame installs the recorder in a static pointer; the free functions find it there, append
 * elements through record and use up requests through take. end_frame uninstalls it, applies the
 * focus asked for, then sorts and moves the elements out. It dereferences the context that
 * begin_frame stored, so begin_frame must come first.
 */
#include "ui/accessibility_recorder.h"

#include <algorithm>
#include <utility>

namespace varnel::ui {
namespace {

// One slot for the whole process and without a lock: a second begin_frame replaces the recorder of
// the first.
AccessibilityRecorder*& current_recorder() {
  static AccessibilityRecorder* recorder = nullptr;
  return recorder;
}

// The recorder of the frame being drawn in the current context, or null.
AccessibilityRecorder* recording() {
  AccessibilityRecorder* recorder = current_recorder();
  return recorder != nullptr && recorder->context() == ImGui::GetCurrentContext() ? recorder : nullptr;
}

}  // namespace

AccessibilityRecorder::~AccessibilityRecorder() {
  // Another recorder may have taken the slot since; only its own entry is cleared.
  if (current_recorder() == this) current_recorder() = nullptr;
}

void AccessibilityRecorder::begin_frame(std::vector<accessibility::Request> requests) {
  context_ = ImGui::GetCurrentContext();
  recorded_.clear();
  requests_ = std::move(requests);
  focus_target_.reset();
  carried_out_ = false;
  current_recorder() = this;
}

void AccessibilityRecorder::record(accessibility::Element element, const ImGuiLastItemData& item,
                                   ImGuiWindow* window) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // NavRect is in absolute coordinates: with the viewport at (100, 50), an item at (130, 90) is
  // recorded at (30, 40).
  element.bounds = {item.NavRect.Min.x - viewport->Pos.x, item.NavRect.Min.y - viewport->Pos.y,
                    item.NavRect.GetWidth(), item.NavRect.GetHeight()};
  // Must precede the focus test below, so that a disabled element leaves its focus request
  // untaken.
  if ((item.InFlags & ImGuiItemFlags_Disabled) != 0) {
    element.unavailable = true;
    element.focusable = false;
  }
  // The index this element gets from the push_back below; a later match in the same frame
  // overrides it.
  if (element.focusable && take(accessibility::Request::Kind::focus, element.id))
    focus_target_ = recorded_.size();
  ImVec2 panel = window->RootWindowPopupTree->Pos;
  recorded_.push_back({std::move(element), item.ID, window, item.NavRect, panel});
}

bool AccessibilityRecorder::take(accessibility::Request::Kind kind, std::string_view id) {
  auto found = std::ranges::find_if(requests_, [&](const accessibility::Request& request) {
    return request.kind == kind && request.id == id;
  });
  if (found == requests_.end()) return false;
  // Removes one match only, so a repeated request can be taken again by another call.
  requests_.erase(found);
  carried_out_ = true;
  return true;
}

accessibility::Tree AccessibilityRecorder::end_frame() {
  if (current_recorder() == this) current_recorder() = nullptr;
  ImGuiContext& g = *context_;
  // Has to run before the sort, which would make the stored index point at another element.
  if (focus_target_) {
    // What a Tab to the element does (see keyboard_focus.cpp).
    const Recorded& target = recorded_[*focus_target_];
    ImGui::SetFocusID(target.item, target.window);
    target.window->NavRectRel[g.NavLayer] = ImGui::WindowRectAbsToRel(target.window, target.nav_rect);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  requests_.clear();
  // Stable, so elements of one panel keep their drawing order: a footer at y 500 drawn first still
  // follows a panel at y 0.
  std::ranges::stable_sort(recorded_, [](const Recorded& a, const Recorded& b) {
    if (a.panel.y != b.panel.y) return a.panel.y < b.panel.y;
    return a.panel.x < b.panel.x;
  });
  accessibility::Tree tree;
  tree.elements.reserve(recorded_.size());
  for (Recorded& recorded : recorded_) {
    // Only the focus the player sees: the one Tab moves on from and Enter
    // presses.
    recorded.element.focused = recorded.element.focusable && recorded.item != 0 && recorded.item == g.NavId &&
                               !g.NavDisableHighlight;
    tree.elements.push_back(std::move(recorded.element));
  }
  recorded_.clear();
  return tree;
}

accessibility::Element element(std::string_view id, accessibility::Role role, std::string name) {
  accessibility::Element element;
  element.id = id;
  element.role = role;
  element.name = std::move(name);
  return element;
}

bool is_recording() { return recording() != nullptr; }

void record_item(accessibility::Element element) {
  AccessibilityRecorder* recorder = recording();
  if (recorder == nullptr) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  recorder->record(std::move(element), g.LastItemData, g.CurrentWindow);
}

void record_item_before_window(accessibility::Element element) {
  AccessibilityRecorder* recorder = recording();
  if (recorder == nullptr) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* window = g.CurrentWindow;
  // ImGui::Begin saved the parent's last item here; by now LastItemData describes something in the
  // new window.
  recorder->record(std::move(element), g.CurrentWindowStack.back().ParentLastItemDataBackup,
                   window->ParentWindow != nullptr ? window->ParentWindow : g.CurrentWindow);
}

bool requested(accessibility::Request::Kind kind, std::string_view id) {
  AccessibilityRecorder* recorder = recording();
  return recorder != nullptr && recorder->take(kind, id);
}

}  // namespace varnel::ui
