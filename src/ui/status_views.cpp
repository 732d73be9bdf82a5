#include "ui/status_views.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>
#include <variant>

#include "ui/accessibility_recorder.h"
#include "ui/display.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace varnel {
namespace {

void draw_installing_view(const phase::Installing& installing) {
  ui::wrapped_text(say(installing.message), {.id = "status", .live = true});
  ui::add_space(4.0F);
  if (installing.progress < 0.0F) {
    ui::spinner({"spinner"});
    return;
  }
  float fraction = std::min(installing.progress, 1.0F);
  int percent = static_cast<int>(fraction * 100.0F);
  std::string percentage = say(WindowText(Text::percent_done, {std::to_string(percent)}));
  note_text_glyphs(percentage);
  ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0.0F), percentage.c_str());
  if (ui::is_recording()) {
    accessibility::Element bar =
        ui::element("progress", accessibility::Role::progress_bar, std::string(say(Text::progress_name)));
    bar.value = percentage;
    bar.percent = static_cast<float>(percent);
    ui::record_item(std::move(bar));
  }
}

void draw_install_failure_view(InstallerApp& app, const WindowText& message) {
  ui::wrapped_text(say(message), palette::failure_red, {.id = "failure", .live = true});
  ui::add_space(6.0F);
  if (ui::button(say(Text::retry), {"retry"})) app.phase = phase::Idle{};
}

}  // namespace

void draw_loading_view() {
  ui::spinner({"spinner"});
  ImGui::SameLine();
  ui::text(say(Text::loading_versions), {"loading"});
}

void draw_startup_failure_view(std::string_view message) {
  ui::wrapped_text(say(Text::startup_failed), palette::failure_red, {"startup_failure_heading"});
  ui::wrapped_text(message, {.id = "startup_failure", .live = true});
}

void draw_install_status(InstallerApp& app) {
  if (const auto* installing = std::get_if<phase::Installing>(&app.phase)) {
    draw_installing_view(*installing);
  } else if (std::holds_alternative<phase::Done>(app.phase)) {
    ui::wrapped_text(say(Text::done), palette::success_green, {.id = "done", .live = true});
  } else if (const auto* failed = std::get_if<phase::Failed>(&app.phase)) {
    draw_install_failure_view(app, failed->message);
  }
}

}  // namespace varnel
