#include "ui/legal_footer.h"

#include <imgui.h>

#include <string>
#include <string_view>

#include "support/build_config.h"
#include "ui/display.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace varnel {
namespace {

// Lays items side by side and starts a new line when the next one would
// run past the panel's right edge.
class WrappingRow {
 public:
  void place(float width) {
    if (first_) {
      first_ = false;
      return;
    }
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right_edge) ImGui::SameLine();
  }

 private:
  bool first_ = true;
};

void grey_label(WrappingRow& row, Text text, std::string_view id) {
  std::string_view label = say(text);
  row.place(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  ui::text(label, palette::footer_grey, {id});
}

void link(WrappingRow& row, const AppServices& services, Text text, std::string_view id, const char* page) {
  std::string_view label = say(text);
  row.place(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  if (ui::hyperlink(label, {id})) services.open_url(std::string(build_config::website_url) + page);
}

}  // namespace

void draw_legal_footer(const AppServices& services) {
  ui::FontScope footer(current_display().fonts.footer);
  ui::add_space(5.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(points(4.0F), ImGui::GetStyle().ItemSpacing.y));
  WrappingRow row;
  grey_label(row, Text::footer_agreement, "footer_agree");
  link(row, services, Text::terms_of_service, "terms", "/legal/terms");
  grey_label(row, Text::footer_and, "footer_and");
  link(row, services, Text::privacy_policy, "privacy", "/legal/privacy");
  grey_label(row, Text::footer_end, "footer_period");
  ImGui::PopStyleVar();
  ui::add_space(5.0F);
}

}  // namespace varnel
