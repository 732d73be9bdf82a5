#include "ui/main_form.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>
#include <variant>

#include "platform/platform.h"
#include "ui/accessibility_recorder.h"
#include "ui/display.h"
#include "ui/keyboard_focus.h"
#include "ui/palette.h"
#include "ui/status_views.h"
#include "ui/widgets.h"

namespace varnel {
namespace {

using accessibility::Request;
using accessibility::Role;

constexpr std::string_view picker_id = "version_picker";

std::string version_item_id(std::size_t index) { return "version_item_" + std::to_string(index); }

void draw_folder_row(InstallerApp& app) {
  ui::text(say(Text::minecraft_folder), {"folder_label"});
  ImGui::SameLine();
  ui::FontScope mono(current_display().fonts.mono);
  ui::text(platform::path_text(app.paths->minecraft_dir), {"folder_path"});
}

void record_picker(const InstallerApp& app, bool expanded) {
  if (!ui::is_recording()) return;
  accessibility::Element picker =
      ui::element(picker_id, Role::combo_box, std::string(say(Text::minecraft_version)));
  picker.value = app.selected_entry().label;
  picker.focusable = true;
  picker.action = say(expanded ? Text::close_action : Text::open_action);
  picker.expanded = expanded;
  expanded ? ui::record_item_before_window(std::move(picker)) : ui::record_item(std::move(picker));
}

void record_version_item(const InstallerApp& app, std::size_t index) {
  if (!ui::is_recording()) return;
  accessibility::Element item =
      ui::element(version_item_id(index), Role::list_item, app.catalog->versions[index].label);
  item.focusable = true;
  item.action = say(Text::select_action);
  item.selected = index == app.selected;
  item.parent_id = picker_id;
  ui::record_item(std::move(item));
}

// A choice made through assistive software, as a click in the list makes
// it; also while the list is closed. Whether one was made.
bool take_requested_version(InstallerApp& app) {
  if (!ui::is_recording()) return false;
  bool chosen = false;
  for (std::size_t index = 0; index < app.catalog->versions.size(); ++index) {
    if (ui::requested(Request::Kind::select, version_item_id(index))) {
      app.selected = index;
      chosen = true;
    }
  }
  return chosen;
}

void draw_version_picker(InstallerApp& app) {
  const auto& versions = app.catalog->versions;
  // The caption also identifies the box to ImGui; a fixed identifier keeps
  // it the same in every language.
  std::string caption = ui::widget_label(say(Text::minecraft_version), picker_id);
  // The popup's identifier as BeginCombo makes it, for opening and closing
  // the list on request.
  ImGuiID popup_id =
      ImHashStr("##ComboPopup", 0, ImGui::GetCurrentWindow()->GetIDNoKeepAlive(caption.c_str()));
  bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  bool chosen = take_requested_version(app);
  if (!open && ui::requested(Request::Kind::expand, picker_id)) ImGui::OpenPopupEx(popup_id);
  bool close = open && (chosen || ui::requested(Request::Kind::collapse, picker_id));
  std::string preview = ui::widget_label(versions.at(app.selected).label);
  if (!ImGui::BeginCombo(caption.c_str(), preview.c_str())) {
    ui::tab_stop();
    record_picker(app, false);
    return;
  }
  record_picker(app, true);
  for (std::size_t index = 0; index < versions.size(); ++index) {
    bool is_selected = index == app.selected;
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::Selectable(ui::widget_label(versions[index].label).c_str(), is_selected)) app.selected = index;
    record_version_item(app, index);
    if (is_selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndCombo();
}

void draw_warning(InstallerApp& app) {
  ui::add_space(6.0F);
  ui::wrapped_text(say(*app.warning), palette::warning_orange, {"warning"});
  if (ui::button(say(Text::recheck), {"recheck"})) app.recheck();
}

void draw_action_button(InstallerApp& app, FrameContext& context) {
  bool blocked = app.warning.has_value();
  ImGui::BeginDisabled(blocked);
  bool clicked = ui::button(say(app.action_label()), {"action"});
  ImGui::EndDisabled();
  if (clicked && !blocked) app.start_installation(context);
  if (blocked) {
    ui::add_space(4.0F);
    ui::FontScope small(current_display().fonts.small);
    ui::wrapped_text(say(Text::warning_hint), {"action_hint"});
  }
}

}  // namespace

void draw_main_form(InstallerApp& app, FrameContext& context) {
  draw_folder_row(app);
  if (ui::button(say(Text::change_folder), {"change_folder"}))
    app.choose_minecraft_folder(std::string(say(Text::folder_picker_title)));
  ImGui::Separator();
  ui::add_space(4.0F);
  draw_version_picker(app);
  if (app.warning) draw_warning(app);
  ui::add_space(12.0F);
  if (std::holds_alternative<phase::Idle>(app.phase)) {
    draw_action_button(app, context);
  } else {
    draw_install_status(app);
  }
}

}  // namespace varnel
