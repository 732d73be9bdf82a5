#pragma once
// What a screenshot of the installer's window shows, judged from the
// colours that the views draw with. The window is laid out at scale 1 on
// the virtual display: 540 × 400 pixels.

#include <optional>
#include <vector>

#include "e2e/image.h"

namespace varnel::e2e {

namespace colours {
inline constexpr Colour failure_red{255, 0, 0};
inline constexpr Colour done_green{46, 160, 67};
inline constexpr Colour warning_orange{224, 128, 0};
inline constexpr Colour text_white{255, 255, 255};
inline constexpr Colour footer_grey{135, 135, 135};
// ImGui's dark style: the progress bar's fill and its background (which the
// combo box shares), and a button at rest, under the pointer and pressed.
inline constexpr Colour progress_fill{230, 179, 0};
inline constexpr Colour frame_background{29, 47, 73};
inline const std::vector<Colour> button{{35, 69, 109}, {66, 150, 250}, {15, 135, 250}};
// The frame ImGui draws around the item that the keyboard focused.
inline constexpr Colour focus_frame{66, 150, 250};
}  // namespace colours

// The rows of the central panel; the footer below holds blue links.
int central_panel_bottom(const Image& image);

// Whether the footer's legal notice is drawn. The footer's panel sizes
// itself to its content, which takes the window one frame after it opens.
bool footer_shown(const Image& image);

// Whether the central panel holds at least `at_least` pixels of `colour`.
bool shows(const Image& image, Colour colour, int at_least = 10);

// The buttons of the central panel, top to bottom. On the main form the
// first two are "Change folder…" and the version picker's arrow; whatever
// follows stands in the action area.
std::vector<Box> panel_buttons(const Image& image);

// The button of the action area: "Install", "Update to …" or "Retry".
std::optional<Box> action_button(const Image& image);

// Whether the keyboard's focus frame runs along the left edge of `item`, a
// few pixels outside it.
bool focus_frame_around(const Image& image, const Box& item);

// How far the progress bar is filled, from 0 to 1; nothing when none is shown.
std::optional<double> progress_shown(const Image& image);

// The main form with its action button, neither a failure nor the
// completion message.
bool form_ready(const Image& image);
// The completion message, with no button and no progress bar.
bool done_shown(const Image& image);
// A failure with its "Retry".
bool failure_shown(const Image& image);

}  // namespace varnel::e2e
