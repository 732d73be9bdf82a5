#include "ui/window_layout.h"

#include <imgui.h>

#include <variant>

#include "ui/display.h"
#include "ui/keyboard_focus.h"
#include "ui/legal_footer.h"
#include "ui/main_form.h"
#include "ui/status_views.h"
#include "ui/widgets.h"

namespace varnel {
namespace {

// Both panels are fixed parts of the window, not windows the user handles.
constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A separator line along the panel's top edge, which lies outside the
// clipping of the panel's content.
void draw_top_edge() {
  ImVec2 corner = ImGui::GetWindowPos();
  ImVec2 size = ImGui::GetWindowSize();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  float thickness = points(1.0F);
  draw_list->PushClipRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), false);
  draw_list->AddLine(ImVec2(corner.x, corner.y + thickness / 2.0F),
                     ImVec2(corner.x + size.x, corner.y + thickness / 2.0F),
                     ImGui::GetColorU32(ImGuiCol_Separator), thickness);
  draw_list->PopClipRect();
}

// Pinned to the bottom edge, as high as its content needs. Returns the
// height it takes.
float draw_footer_panel(const AppServices& services) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y),
                          ImGuiCond_Always, ImVec2(0.0F, 1.0F));
  ImGui::SetNextWindowSizeConstraints(ImVec2(viewport->WorkSize.x, points(20.0F)),
                                      ImVec2(viewport->WorkSize.x, viewport->WorkSize.y));
  ImGui::Begin("##legal_footer", nullptr, panel_flags | ImGuiWindowFlags_AlwaysAutoResize);
  draw_top_edge();
  draw_legal_footer(services);
  float height = ImGui::GetWindowHeight();
  ImGui::End();
  return height;
}

void draw_header() {
  ui::add_space(8.0F);
  {
    ui::FontScope heading(current_display().fonts.heading);
    ui::wrapped_text(say(Text::window_title), {"title"});
  }
  ui::wrapped_text(say(Text::subtitle), {"subtitle"});
  ImGui::Separator();
  ui::add_space(8.0F);
}

void draw_central_panel(InstallerApp& app, FrameContext& context, float footer_height) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, viewport->WorkSize.y - footer_height),
                           ImGuiCond_Always);
  ImGui::Begin("##central", nullptr, panel_flags);
  draw_header();
  if (std::holds_alternative<startup::Loading>(app.startup)) {
    draw_loading_view();
  } else if (const auto* failed = std::get_if<startup::Failed>(&app.startup)) {
    draw_startup_failure_view(say(failed->message));
  } else {
    draw_main_form(app, context);
  }
  ImGui::End();
}

}  // namespace

void draw_window(InstallerApp& app, FrameContext& context) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  float footer_height = draw_footer_panel(app.services);
  draw_central_panel(app, context, footer_height);
  ImGui::PopStyleVar(2);
  ui::follow_tab_key();
}

}  // namespace varnel
