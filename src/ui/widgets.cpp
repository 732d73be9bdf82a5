#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <utility>

#include "ui/accessibility_recorder.h"
#include "ui/display.h"
#include "ui/keyboard_focus.h"
#include "ui/palette.h"

namespace varnel::ui {
namespace {

using accessibility::Role;

void record_text(std::string_view text, Accessible accessible) {
  if (!is_recording()) return;
  accessibility::Element shown = element(accessible.id, Role::static_text, std::string(text));
  shown.live = accessible.live;
  record_item(std::move(shown));
}

// A button or link; whether assistive software pressed it.
bool record_control(Role role, std::string_view name, Accessible accessible) {
  if (!is_recording()) return false;
  accessibility::Element control = element(accessible.id, role, std::string(name));
  control.focusable = true;
  control.action = say(role == Role::link ? Text::jump_action : Text::press_action);
  record_item(std::move(control));
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  bool available = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  return available && requested(accessibility::Request::Kind::invoke, accessible.id);
}

}  // namespace

void add_space(float logical) {
  // A Dummy is followed by the usual item spacing, so it only has to make up
  // the rest.
  float height = std::max(0.0F, points(logical) - ImGui::GetStyle().ItemSpacing.y);
  ImGui::Dummy(ImVec2(0.0F, height));
}

void wrapped_text(std::string_view text, Accessible accessible) {
  note_text_glyphs(text);
  ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  record_text(text, accessible);
}

void wrapped_text(std::string_view text, const ImVec4& colour, Accessible accessible) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  wrapped_text(text, accessible);
  ImGui::PopStyleColor();
}

void text(std::string_view text, Accessible accessible) {
  note_text_glyphs(text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  record_text(text, accessible);
}

void text(std::string_view text, const ImVec4& colour, Accessible accessible) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ui::text(text, accessible);
  ImGui::PopStyleColor();
}

void spinner(Accessible accessible) {
  float size = ImGui::GetTextLineHeight();
  ImGui::Dummy(ImVec2(size, size));
  if (is_recording()) {
    accessibility::Element busy =
        element(accessible.id, Role::busy_indicator, std::string(say(Text::busy_name)));
    busy.busy = true;
    record_item(std::move(busy));
  }
  ImVec2 corner = ImGui::GetItemRectMin();
  float thickness = std::max(1.0F, size / 8.0F);
  float radius = size / 2.0F - thickness;
  ImVec2 centre(corner.x + size / 2.0F, corner.y + size / 2.0F);
  // About one turn a second; three quarters of the circle drawn.
  float start = static_cast<float>(ImGui::GetTime()) * 6.0F;
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->PathArcTo(centre, radius, start, start + std::numbers::pi_v<float> * 1.5F, 24);
  draw_list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, thickness);
}

bool button(std::string_view text, Accessible accessible) {
  std::string label = widget_label(text, accessible.id);
  bool pressed = ImGui::Button(label.c_str());
  tab_stop();
  bool invoked = record_control(Role::push_button, text, accessible);
  return pressed || invoked;
}

bool hyperlink(std::string_view label, Accessible accessible) {
  note_text_glyphs(label);
  const char* begin = label.data();
  const char* end = begin + label.size();
  ImVec2 size = ImGui::CalcTextSize(begin, end);
  ImVec2 corner = ImGui::GetCursorScreenPos();
  // The button draws no text, so its name to ImGui needs none.
  bool clicked = ImGui::InvisibleButton(std::string(accessible.id).c_str(), size);
  tab_stop();
  bool invoked = record_control(Role::link, label, accessible);
  // An invisible button draws nothing, not even the keyboard's focus frame.
  ImGui::RenderNavHighlight(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ImGui::GetItemID());
  // Also true while the keyboard's focus is on it.
  bool hovered = ImGui::IsItemHovered();
  ImU32 colour = ImGui::GetColorU32(palette::hyperlink());
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddText(corner, colour, begin, end);
  if (hovered) {
    float baseline = corner.y + size.y - points(1.0F);
    draw_list->AddLine(ImVec2(corner.x, baseline), ImVec2(corner.x + size.x, baseline), colour, points(1.0F));
    if (ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()))
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked || invoked;
}

FontScope::FontScope(ImFont* font) : pushed_(font != nullptr) {
  if (pushed_) ImGui::PushFont(font);
}

FontScope::~FontScope() {
  if (pushed_) ImGui::PopFont();
}

std::string widget_label(std::string_view text) {
  note_text_glyphs(text);
  std::string label;
  label.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    label += text[i];
    if (text[i] == '#' && i + 1 < text.size() && text[i + 1] == '#') label += "\u2060";
  }
  return label;
}

std::string widget_label(std::string_view text, std::string_view id) {
  std::string label = widget_label(text);
  // A last "#" would start the suffix's "##" and be hidden with it.
  if (label.ends_with('#')) label += "\u2060";
  // What is drawn, word joiners and all; the suffix is not.
  note_text_glyphs(label);
  label.append("###").append(id);
  return label;
}

}  // namespace varnel::ui
