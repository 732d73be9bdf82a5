#pragma once
// The legal notice along the bottom of the window, with its two links.

#include "app/installer_app.h"

namespace varnel {

// Draws the notice into the current panel; a click on a link asks
// `services` to open the page in the browser.
void draw_legal_footer(const AppServices& services);

}  // namespace varnel
