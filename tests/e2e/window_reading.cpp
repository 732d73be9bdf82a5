#include "e2e/window_reading.h"

namespace varnel::e2e {

int central_panel_bottom(const Image& image) { return image.height() * 9 / 10; }

bool footer_shown(const Image& image) {
  // The notice's small grey letters are all edge: their pixels are shades
  // of grey between the background and the text colour, none of them exact.
  int grey = 0;
  for (int y = central_panel_bottom(image); y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      Colour pixel = image.at(x, y);
      bool neutral = pixel.red == pixel.green && pixel.green == pixel.blue;
      grey += neutral && pixel.red >= 60 && pixel.red <= colours::footer_grey.red ? 1 : 0;
    }
  }
  return grey >= 30;
}

bool shows(const Image& image, Colour colour, int at_least) {
  return image.count(colour, central_panel_bottom(image)) >= at_least;
}

std::vector<Box> panel_buttons(const Image& image) {
  return image.regions(colours::button, 12, 12, central_panel_bottom(image));
}

std::optional<Box> action_button(const Image& image) {
  auto buttons = panel_buttons(image);
  if (buttons.size() < 3) return std::nullopt;
  return buttons.back();
}

bool focus_frame_around(const Image& image, const Box& item) {
  for (int distance = 3; distance <= 5; ++distance) {
    int x = item.left - distance;
    if (x >= 0 && image.at(x, item.centre_y()) == colours::focus_frame) return true;
  }
  return false;
}

std::optional<double> progress_shown(const Image& image) {
  int bottom = central_panel_bottom(image);
  auto fills = image.regions({colours::progress_fill}, 1, 4, bottom);
  auto bars = image.regions({colours::frame_background, colours::progress_fill}, 100, 4, bottom);
  // The bar is the last such region; the combo box above it has the same colour.
  if (bars.size() < 2) return std::nullopt;
  const Box& bar = bars.back();
  for (const Box& fill : fills) {
    if (fill.top >= bar.top && fill.bottom <= bar.bottom) {
      return static_cast<double>(fill.width()) / bar.width();
    }
  }
  return 0.0;
}

bool form_ready(const Image& image) {
  return footer_shown(image) && action_button(image).has_value() && !shows(image, colours::failure_red) &&
         !shows(image, colours::done_green);
}

bool done_shown(const Image& image) {
  return shows(image, colours::done_green) && !action_button(image) && !progress_shown(image);
}

bool failure_shown(const Image& image) {
  return shows(image, colours::failure_red) && action_button(image).has_value();
}

}  // namespace varnel::e2e
