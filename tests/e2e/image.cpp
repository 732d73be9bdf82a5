/*
 * Keeps a screenshot as RGB bytes, row after row without padding, and answers questions about
 * exact colours in it. The constructor makes sure that the buffer fits the size, and the other
 * methods rely on that: at() computes an offset without a range check, so callers must stay inside
 * the image.
 */
#include "e2e/image.h"

#include <stb_image_write.h>

#include <algorithm>
#include <stdexcept>

namespace varnel::e2e {

Image::Image(int width, int height, std::vector<std::uint8_t> rgb)
    : width_(width), height_(height), rgb_(std::move(rgb)) {
  // Three bytes per pixel: an image of 2 × 2 needs exactly 12.
  if (rgb_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    throw std::runtime_error("image size does not match its pixels");
  }
}

Colour Image::at(int x, int y) const {
  std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
  return {rgb_[offset], rgb_[offset + 1], rgb_[offset + 2]};
}

int Image::count(Colour colour, int bottom) const {
  int total = 0;
  for (int y = 0; y < std::min(bottom, height_); ++y) {
    for (int x = 0; x < width_; ++x) total += at(x, y) == colour ? 1 : 0;
  }
  return total;
}

int Image::differing_pixels(const Image& other) const {
  int width = std::min(width_, other.width_);
  int height = std::min(height_, other.height_);
  // Starts with the pixels outside the common rectangle. For 4 × 3 against 2 × 5 the common part
  // is 2 × 3, so this is 12 + 10 - 12 = 10.
  int total = width_ * height_ + other.width_ * other.height_ - 2 * width * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) total += at(x, y) == other.at(x, y) ? 0 : 1;
  }
  return total;
}

// Flood fill with an explicit stack. Pixels connect along their sides, not diagonally, and
// different colours of the list join into one region. A box is the region's outer bounds, so it
// can enclose pixels of other colours, such as a button's label.
std::vector<Box> Image::regions(const std::vector<Colour>& colours, int min_width, int min_height,
                                int bottom) const {
  int rows = std::min(bottom, height_);
  auto wanted = [&](int x, int y) {
    return std::find(colours.begin(), colours.end(), at(x, y)) != colours.end();
  };
  std::vector<bool> seen(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows), false);
  std::vector<Box> found;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::size_t index = static_cast<std::size_t>(y) * width_ + x;
      if (seen[index] || !wanted(x, y)) continue;
      Box box{x, y, x + 1, y + 1};
      seen[index] = true;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px + 1),
               std::max(box.bottom, py + 1)};
        const int neighbours[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& [nx, ny] : neighbours) {
          if (nx < 0 || ny < 0 || nx >= width_ || ny >= rows) continue;
          std::size_t next = static_cast<std::size_t>(ny) * width_ + nx;
          if (seen[next] || !wanted(nx, ny)) continue;
          // Marked when pushed rather than when popped, so that no pixel enters the stack twice.
          seen[next] = true;
          stack.emplace_back(nx, ny);
        }
      }
      if (box.width() >= min_width && box.height() >= min_height) found.push_back(box);
    }
  }
  // The scan meets a region at its top row, but the region may reach further left lower down, so
  // regions with the same top still need sorting by their left edge.
  std::sort(found.begin(), found.end(),
            [](const Box& a, const Box& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
  return found;
}

void Image::save_png(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  // The last argument is the length of a row in bytes; a result of 0 means failure.
  if (!stbi_write_png(file.c_str(), width_, height_, 3, rgb_.data(), width_ * 3)) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace varnel::e2e
