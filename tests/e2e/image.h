#pragma once
// A screenshot of the window and the questions the tests ask of it: is a
// colour there, and where are the buttons.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace varnel::e2e {

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct Box {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};

class Image {
 public:
  Image(int width, int height, std::vector<std::uint8_t> rgb);

  int width() const { return width_; }
  int height() const { return height_; }
  Colour at(int x, int y) const;

  // Pixels of exactly `colour` above the row `bottom` (exclusive).
  int count(Colour colour, int bottom) const;
  // Rectangles of connected pixels in one of `colours`, at least
  // `min_width` × `min_height`, above `bottom`, ordered top to bottom.
  std::vector<Box> regions(const std::vector<Colour>& colours, int min_width, int min_height,
                           int bottom) const;

  // Pixels whose colour differs from the same pixel of `other`; every pixel
  // of the larger one that the smaller one lacks counts as well.
  int differing_pixels(const Image& other) const;

  // Writes a PNG; throws std::runtime_error on failure.
  void save_png(const std::filesystem::path& file) const;

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace varnel::e2e
