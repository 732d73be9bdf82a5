#pragma once
// Small building blocks the views share, on top of ImGui's own widgets.

#include <imgui.h>

#include <string>
#include <string_view>

namespace varnel::ui {

// Vertical space of `logical` points between the item above and the one
// below, on top of the usual item spacing.
void add_space(float logical);

// How assistive software knows a widget (see accessibility_recorder.h): its
// identifier, stable across frames, and for a text whether a reader speaks
// it whenever it changes (the status line, the completion and failure
// texts).
struct Accessible {
  std::string_view id;
  bool live = false;
};

// Every text below is drawn in the current font, and characters that the
// font lacks are looked for in the fonts of the system before the next frame
// (see note_text_glyphs). Every widget is recorded in a recorded frame.

// Text that wraps at the right edge of the panel.
void wrapped_text(std::string_view text, Accessible accessible);
void wrapped_text(std::string_view text, const ImVec4& colour, Accessible accessible);

// Text on one line that is cut off at the panel's edge instead of wrapping.
void text(std::string_view text, Accessible accessible);
void text(std::string_view text, const ImVec4& colour, Accessible accessible);

// `text` as an ImGui widget label that shows all of it: ImGui hides what
// follows "##" in a label, so a zero-width word joiner is put between two
// number signs. Catalog texts are data and may contain anything. Looks for
// glyphs like the texts above.
std::string widget_label(std::string_view text);
// The same, for a widget that `id` identifies to ImGui instead of its text
// ("###id" is not drawn), so that two widgets showing the same words are
// still two.
std::string widget_label(std::string_view text, std::string_view id);

// An arc that turns while frames keep coming, one text line high.
void spinner(Accessible accessible);

// ImGui's button showing all of `text` (see widget_label), which Tab stops
// at; true in the frame it was pressed, or invoked by assistive software
// while available. The accessible id also identifies it to ImGui.
bool button(std::string_view text, Accessible accessible);

// Link-coloured text, underlined under the mouse or when the keyboard has
// put the focus on it; Tab stops at it. True in the frame it was clicked or
// invoked. The accessible id identifies it to ImGui.
bool hyperlink(std::string_view label, Accessible accessible);

// Uses `font` until the end of the scope; a null font keeps the current one.
class FontScope {
 public:
  explicit FontScope(ImFont* font);
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
  ~FontScope();

 private:
  bool pushed_;
};

}  // namespace varnel::ui
