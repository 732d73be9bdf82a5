#include "ui/main_form.h"

#include <imgui.h>

#include <string>
#include <variant>

#include "platform/platform.h"
#include "ui/display.h"
#include "ui/keyboard_focus.h"
#include "ui/palette.h"
#include "ui/status_views.h"
#include "ui/widgets.h"

namespace varnel {
namespace {

void draw_folder_row(InstallerApp& app) {
  ui::text("Minecraft folder:");
  ImGui::SameLine();
  ui::FontScope mono(current_display().fonts.mono);
  ui::text(platform::path_text(app.paths->minecraft_dir));
}

void draw_version_picker(InstallerApp& app) {
  const auto& versions = app.catalog->versions;
  std::string preview = ui::widget_label(versions.at(app.selected).label);
  constexpr const char* caption = "Minecraft version";
  note_text_glyphs(caption);
  if (!ImGui::BeginCombo(caption, preview.c_str())) {
    ui::tab_stop();
    return;
  }
  for (std::size_t index = 0; index < versions.size(); ++index) {
    bool is_selected = index == app.selected;
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::Selectable(ui::widget_label(versions[index].label).c_str(), is_selected)) app.selected = index;
    if (is_selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void draw_warning(InstallerApp& app) {
  ui::add_space(6.0F);
  ui::wrapped_text(*app.warning, palette::warning_orange);
  if (ui::button("Re-check")) app.recheck();
}

void draw_action_button(InstallerApp& app, FrameContext& context) {
  bool blocked = app.warning.has_value();
  ImGui::BeginDisabled(blocked);
  bool clicked = ui::button(ui::widget_label(app.action_label()).c_str());
  ImGui::EndDisabled();
  if (clicked && !blocked) app.start_installation(context);
  if (blocked) {
    ui::add_space(4.0F);
    ui::FontScope small(current_display().fonts.small);
    ui::wrapped_text("Fix the warning above — or pick your Minecraft folder with “Change folder…”.");
  }
}

}  // namespace

void draw_main_form(InstallerApp& app, FrameContext& context) {
  draw_folder_row(app);
  if (ui::button("Change folder…")) app.choose_minecraft_folder();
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
